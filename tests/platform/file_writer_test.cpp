// The background file writer: the order of writes, the newest content of each file
// winning over older waiting content, no thread at all, and the local files written
// through it on real files.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_writer.h"
#include "platform/local_store.h"
#include "records/workspace.h"
#include "data_folders.h"
#include "file_size_limit.h"
#include "scratch_folder.h"

namespace halvic {
namespace {

using testing::FileSizeLimit;
using testing::names_in;
using testing::read_text;

constexpr auto kDeadline = std::chrono::seconds(20);

// What the writes did, in the order they did it, and on which thread their content was
// let go.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> written;
    std::vector<std::string> freed;
    std::vector<std::thread::id> freed_on;

    void write(const std::string& label) {
        std::lock_guard lock(mutex);
        written.push_back(label);
    }
};

// Content that notes in the journal where it is freed.
struct Content {
    Journal* journal;
    std::string label;
    ~Content() {
        std::lock_guard lock(journal->mutex);
        journal->freed.push_back(label);
        journal->freed_on.push_back(std::this_thread::get_id());
    }
};

FileWriter::Write journaled(Journal& journal, const std::string& label) {
    auto content = std::make_shared<Content>(&journal, label);
    return [content] { content->journal->write(content->label); };
}

// A first write that holds the writer's thread until the test lets it go, so that the
// writes after it are certainly still waiting.
class Gate {
public:
    FileWriter::Write write(Journal& journal, const std::string& label) {
        return [this, &journal, label] {
            started_.set_value();
            opened_.wait();
            journal.write(label);
        };
    }
    bool wait_until_started() { return started_.get_future().wait_for(kDeadline) == std::future_status::ready; }
    void open() { open_.set_value(); }

private:
    std::promise<void> started_;
    std::promise<void> open_;
    std::shared_future<void> opened_ = open_.get_future().share();
};

TEST(FileWriter, KeepsTheOrderAndOnlyTheNewestWaitingWriteOfEachFile) {
    Journal journal;
    Gate gate;
    {
        FileWriter writer;
        writer.submit("a", gate.write(journal, "a1"));
        ASSERT_TRUE(gate.wait_until_started());
        // a1 is under way; everything else waits behind it.
        writer.submit("b", journaled(journal, "b1"));
        writer.submit("a", journaled(journal, "a2"));
        writer.submit("c", journaled(journal, "c1"));
        writer.submit("a", journaled(journal, "a3"));
        writer.submit("b", journaled(journal, "b2"));
        gate.open();
        writer.wait_until_done();

        std::lock_guard lock(journal.mutex);
        // The write under way finishes; a replaced one never runs, and the newer one
        // keeps its own place in the order.
        EXPECT_EQ(journal.written, (std::vector<std::string>{"a1", "c1", "a3", "b2"}));
        // The replaced content is let go at once, and not on the thread that replaced it.
        EXPECT_EQ(journal.freed, (std::vector<std::string>{"a2", "b1", "c1", "a3", "b2"}));
        for (const std::thread::id on : journal.freed_on) EXPECT_NE(on, std::this_thread::get_id());
    }
}

TEST(FileWriter, ReleasedValuesAreFreedOnItsThread) {
    Journal journal;
    FileWriter writer;
    writer.release(std::make_shared<Content>(&journal, "lists"));
    writer.submit("a", journaled(journal, "a1"));
    writer.wait_until_done();
    std::lock_guard lock(journal.mutex);
    ASSERT_EQ(journal.freed.size(), 2u);
    EXPECT_EQ(journal.freed[0], "lists");
    EXPECT_NE(journal.freed_on[0], std::this_thread::get_id());
}

TEST(FileWriter, WithoutAThreadEachWriteIsDoneOnTheCallingThread) {
    Journal journal;
    int refusals = 1;  // the first start fails, the next succeeds
    std::thread::id second_on;
    FileWriter writer([&refusals](std::function<void()> body) {
        if (refusals-- > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        FileWriter::detached_thread(std::move(body));
    });
    writer.submit("a", journaled(journal, "a1"));
    {
        // Done before submit returned, here.
        std::lock_guard lock(journal.mutex);
        EXPECT_EQ(journal.written, std::vector<std::string>{"a1"});
        EXPECT_EQ(journal.freed_on, std::vector<std::thread::id>{std::this_thread::get_id()});
    }
    writer.submit("a", [&] { second_on = std::this_thread::get_id(); });
    writer.wait_until_done();
    EXPECT_NE(second_on, std::thread::id());
    EXPECT_NE(second_on, std::this_thread::get_id()) << "the next write starts the thread after all";
}

TEST(FileWriter, ReleasingTheWriterFinishesEveryWaitingWrite) {
    Journal journal;
    Gate gate;
    auto writer = std::make_unique<FileWriter>();
    writer->submit("a", gate.write(journal, "a1"));
    ASSERT_TRUE(gate.wait_until_started());
    writer->submit("b", journaled(journal, "b1"));
    writer->submit("c", journaled(journal, "c1"));
    // Released while a1 is still under way, whichever comes first.
    std::thread release([&writer] { writer.reset(); });
    gate.open();
    release.join();
    std::lock_guard lock(journal.mutex);
    EXPECT_EQ(journal.written, (std::vector<std::string>{"a1", "b1", "c1"}));
}

using Folders = testing::DataFolders;

WorkspaceToCache workspace_named(const std::string& server_name) {
    WorkspaceToCache workspace;
    workspace.user.id = "u1";
    workspace.user.display_name = "Anna";
    HalvicServer server;
    server.id = "s1";
    server.name = server_name;
    workspace.servers = share_copies({server});
    return workspace;
}

std::string cache_bytes(const WorkspaceToCache& workspace) {
    CachedWorkspace whole{workspace.user, {}, workspace.dms, workspace.friends};
    for (const auto& server : workspace.servers) whole.servers.push_back(*server);
    return write_cached_workspace_json(whole);
}

// Sequences of writes and removals of the workspace cache, all handed over while the
// writer is busy (so that they wait together) or one at a time: the file ends as the last
// one left it, and a removal is never undone by a write handed over before it.
TEST(LocalFilesThroughTheWriter, TheLastWriteOrRemovalOfTheCacheHolds) {
    struct Case {
        const char* name;
        std::vector<const char*> steps;  // a server name to write, or nullptr to remove
    };
    const Case cases[] = {
        {"write, remove", {"Alt", nullptr}},
        {"write, remove, write", {"Alt", nullptr, "Neu"}},
        {"two writes, remove", {"Alt", "Neu", nullptr}},
        {"remove, write", {nullptr, "Neu"}},
    };
    for (const bool waiting_together : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (waiting_together ? ", waiting together" : ", one at a time"));
            Folders folders;
            Journal journal;
            Gate gate;
            FileWriter writer;
            if (waiting_together) {
                writer.submit("other", gate.write(journal, "other"));
                ASSERT_TRUE(gate.wait_until_started());
            }
            const char* last = nullptr;
            for (const char* step : c.steps) {
                if (step) {
                    save_workspace_cache(writer, workspace_named(step), folders.environment);
                } else {
                    delete_workspace_cache(writer, folders.environment);
                }
                if (!waiting_together) writer.wait_until_done();
                last = step;
            }
            if (waiting_together) gate.open();
            writer.wait_until_done();
            const auto file = workspace_cache_path(folders.environment);
            if (last) {
                EXPECT_EQ(read_text(file), cache_bytes(workspace_named(last)));
            } else {
                EXPECT_FALSE(std::filesystem::exists(file));
            }
        }
    }
}

TEST(LocalFilesThroughTheWriter, PreferencesAreWrittenAsBeforeWithTheNewestTheme) {
    Folders folders;
    FileWriter writer;
    for (Theme theme : {Theme::Paper, Theme::Obsidian, Theme::Slate}) {
        save_prefs(writer, LocalPrefs{theme, std::nullopt, std::nullopt}, folders.environment);
    }
    writer.wait_until_done();
    EXPECT_EQ(read_text(prefs_path(folders.environment)),
              "{\n  \"theme\": \"slate\",\n  \"session_token\": null,\n  \"csrf_token\": null\n}");

    // Tokens are protected on the writer's thread as they were on the caller's.
    save_prefs(writer, LocalPrefs{Theme::Paper, "session-secret", "csrf-secret"}, folders.environment);
    writer.wait_until_done();
    EXPECT_EQ(read_text(prefs_path(folders.environment)).find("secret"), std::string::npos);
    EXPECT_EQ(load_prefs(folders.environment), (LocalPrefs{Theme::Paper, "session-secret", "csrf-secret"}));
}

TEST(LocalFilesThroughTheWriter, AFailingWriteKeepsTheOldFilesAndTheWriterGoesOn) {
    Folders folders;
    FileWriter writer;
    save_prefs(writer, LocalPrefs{Theme::Slate, std::nullopt, std::nullopt}, folders.environment);
    save_workspace_cache(writer, workspace_named("Alt"), folders.environment);
    writer.wait_until_done();
    const std::string prefs_before = read_text(prefs_path(folders.environment));
    const std::string cache_before = read_text(workspace_cache_path(folders.environment));

    // A file size limit makes every write of the process fail part-way, for root too.
    {
        const FileSizeLimit limit(16);
        ASSERT_TRUE(limit.in_force());
        save_prefs(writer, LocalPrefs{Theme::Paper, std::nullopt, std::nullopt}, folders.environment);
        save_workspace_cache(writer, workspace_named("Neu"), folders.environment);
        writer.wait_until_done();
    }

    EXPECT_EQ(read_text(prefs_path(folders.environment)), prefs_before);
    EXPECT_EQ(read_text(workspace_cache_path(folders.environment)), cache_before);
    EXPECT_EQ(names_in(folders.data()), (std::set<std::string>{"prefs_v5.json", "workspace_v5.json"}));

    save_workspace_cache(writer, workspace_named("Neu"), folders.environment);
    writer.wait_until_done();
    EXPECT_EQ(read_text(workspace_cache_path(folders.environment)), cache_bytes(workspace_named("Neu")));
}

}  // namespace
}  // namespace halvic
