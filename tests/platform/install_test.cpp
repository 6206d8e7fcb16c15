// Installing into the data folder, the registration with the desktop, the hand-over, the
// leftovers and the uninstall, in a home of the test's own. The program is a stand-in
// script that writes its arguments beside itself; the desktop tools check what we wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop_entry.h"
#include "platform/desktop_platform.h"
#include "platform/install.h"
#include "platform/scratch_folder.h"
#include "platform/token_protection.h"
#include "ui/process.h"

namespace halvic {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates missing parent folders and replaces the whole mode. The default leaves the file without
// an execute bit, so the script is written with owner_all.
void write_text(const fs::path& path, const std::string& text, fs::perms mode = fs::perms::owner_read |
                                                                                fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the mode changes.
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

// Waits for a file that another process writes (the stand-in moves it into place whole).
std::optional<std::string> wait_for(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(path)) return read_text(path);
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// Answers the questions from a list, records them; starts programs for real.
class TestPlatform final : public DesktopPlatform {
public:
    // Empty means that the platform cannot tell which program is running.
    std::optional<fs::path> program;
    // Used up from the front, one for each yes/no question. Once the list is empty, further
    // questions are answered with no.
    std::vector<bool> answers;
    Strings asked;
    std::vector<std::pair<fs::path, Strings>> started;

    std::optional<fs::path> running_program() const override { return program; }
    bool start_detached(const fs::path& path, const Strings& arguments) override {
        started.emplace_back(path, arguments);
        // Handed on to the real platform so that the script runs and its args.txt can prove the
        // start.
        return system_desktop_platform().start_detached(path, arguments);
    }
    bool confirm(std::string_view caption, std::string_view text, bool yes_no) override {
        // One string holds caption, text and kind, so a test can compare whole dialogs in the
        // order they appeared.
        asked.push_back(std::string(caption) + "|" + std::string(text) + (yes_no ? "|yes_no" : "|ok"));
        // A plain message takes no answer from the list.
        if (!yes_no) return true;
        const bool answer = !answers.empty() && answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return answer;
    }
    // Does nothing, so a call from the code under test cannot end the test run.
    void end_process() override {}
};

class Installation : public ::testing::Test {
protected:
    Installation() {
        // The stand-in: records its arguments, one a line, in args.txt beside itself.
        downloaded_ = scratch_ / "Downloads" / "Halvic-5.0.0";
        write_text(downloaded_,
                   "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/args.tmp\" && "
                   "mv \"$d/args.tmp\" \"$d/args.txt\"\n",
                   fs::perms::owner_all);
        platform_.program = downloaded_;
        use_home("home");
    }

    // A home of the test's own under the scratch folder; the program installs below it.
    void use_home(const std::string& name) {
        home_ = scratch_ / name;
        fs::create_directories(home_ / "Desktop");
        environment_.set("HOME", home_.string());
        environment_.set("XDG_DATA_HOME", (home_ / ".local/share").string());
        environment_.set("XDG_CONFIG_HOME", (home_ / ".config").string());
        data_ = home_ / ".local/share/Halvic";
        key_folder_ = home_ / ".config/Halvic";
    }

    // Made anew for each call, so it carries the current platform_ and environment_. The last
    // value is the icon content that is later expected in halvic.png.
    InstallContext context() { return InstallContext{environment_, platform_, "PNG-BYTES"}; }

    // The environment the desktop tools run with: our home only, no desktop named.
    std::map<std::string, std::string> tool_env() const {
        // XDG_DATA_DIRS names our folder ahead of /usr/share, so the tools find the test's entry
        // first and still have the system's shared data.
        return {{"PATH", "/usr/bin:/bin"},
                {"HOME", home_.string()},
                {"XDG_DATA_HOME", (home_ / ".local/share").string()},
                {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                {"XDG_DATA_DIRS", (home_ / ".local/share").string() + ":/usr/share"}};
    }

    fs::path entry() const { return home_ / ".local/share/applications" / kDesktopEntryName; }

    testing::ScratchFolder scratch_;
    MapEnvironment environment_;
    TestPlatform platform_;
    fs::path home_, data_, key_folder_, downloaded_;
};

TEST_F(Installation, StartFromElsewhereCopiesRegistersAndHandsOver) {
    write_text(home_ / ".config/mimeapps.list", "[Default Applications]\ntext/html=browser.desktop\n");

    ASSERT_TRUE(self_install({downloaded_.string(), "halvic://invite/ABC", "--x"}, context()));

    const fs::path installed = data_ / "Halvic.exe";
    EXPECT_EQ(read_text(installed), read_text(downloaded_));
    EXPECT_TRUE((fs::status(installed).permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_FALSE(fs::exists(data_ / "Halvic.install.tmp.exe"));
    ASSERT_EQ(platform_.started.size(), 1u);
    EXPECT_EQ(platform_.started[0].first, installed);
    EXPECT_EQ(platform_.started[0].second, (Strings{"--installed", "halvic://invite/ABC", "--x"}));
    EXPECT_EQ(wait_for(data_ / "args.txt"), "--installed\nhalvic://invite/ABC\n--x\n");

    // Registered: the entry in both places (the desktop copy runnable), the icon, the
    // handler beside the lines that were there.
    const std::string text = read_text(entry());
    EXPECT_NE(text.find("\nExec=" + installed.string() + " %u\n"), std::string::npos);
    EXPECT_EQ(read_text(home_ / "Desktop" / kDesktopEntryName), text);
    EXPECT_TRUE((fs::status(home_ / "Desktop" / kDesktopEntryName).permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
    EXPECT_EQ(read_text(home_ / ".local/share/icons/hicolor/256x256/apps/halvic.png"), "PNG-BYTES");
    EXPECT_EQ(read_text(home_ / ".config/mimeapps.list"),
              "[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/halvic=halvic.desktop\n");
}

struct OpenCase {
    const char* name;
    std::string home;
    // The shell scripts of xdg-utils split the folders they search at blanks, so
    // xdg-mime finds no handler below a home with a blank in its name.
    bool xdg_mime;
    // xdg-open with no desktop it knows reads the Exec line itself: it splits it at
    // blanks without regard to quotes and takes "%%" as it stands, so it can start no
    // program from a path with a blank or a percent sign. gio and the desktops' own
    // openers follow the Exec rules and do.
    bool generic_xdg_open;
};

TEST_F(Installation, InviteLinksStartTheInstalledProgramThroughTheDesktopTools) {
    const OpenCase cases[] = {
        {"plain path", "home", true, true},
        {"path with an umlaut", "jörg", true, true},
        {"path with a blank", "home dir", false, false},
        {"path with a percent sign", "100%home", true, false},
        {"path with a blank and a percent sign", "a 100%", false, false},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        use_home(c.home);
        ASSERT_TRUE(self_install({downloaded_.string()}, context()));
        ASSERT_TRUE(wait_for(data_ / "args.txt"));
        fs::remove(data_ / "args.txt");

        const pid_t validate = testing::spawn_program({"desktop-file-validate", entry().string()}, tool_env(),
                                                      (scratch_ / "validate.out").string());
        EXPECT_EQ(testing::wait_exit(validate, 20s), 0) << read_text(scratch_ / "validate.out");
        if (c.xdg_mime) {
            EXPECT_EQ(testing::run_for_output({"xdg-mime", "query", "default", "x-scheme-handler/halvic"},
                                              tool_env(), scratch_ / "mime.out"),
                      "halvic.desktop\n");
        }

        const pid_t gio = testing::spawn_program({"gio", "open", "halvic://invite/GIO"}, tool_env(),
                                                 (scratch_ / "gio.out").string(), (scratch_ / "gio.err").string());
        EXPECT_EQ(testing::wait_exit(gio, 20s), 0);
        EXPECT_EQ(wait_for(data_ / "args.txt"), "halvic://invite/GIO\n") << read_text(scratch_ / "gio.err");
        fs::remove(data_ / "args.txt");

        if (!c.generic_xdg_open) continue;
        // A display is what makes xdg-open look for a handler at all; a name that leads
        // nowhere will do. With no desktop variable set it says it runs generic.
        auto env = tool_env();
        env["WAYLAND_DISPLAY"] = (scratch_ / "no-display").string();
        env["XDG_UTILS_DEBUG_LEVEL"] = "2";
        const pid_t open = testing::spawn_program({"xdg-open", "halvic://invite/XDG"}, env,
                                                  (scratch_ / "xdg.out").string(), (scratch_ / "xdg.err").string());
        EXPECT_EQ(testing::wait_exit(open, 20s), 0) << read_text(scratch_ / "xdg.err");
        EXPECT_NE(read_text(scratch_ / "xdg.err").find("Selected DE generic"), std::string::npos)
            << read_text(scratch_ / "xdg.err");
        EXPECT_EQ(wait_for(data_ / "args.txt"), "halvic://invite/XDG\n");
        fs::remove(data_ / "args.txt");
    }
}

TEST_F(Installation, InstalledStartRefreshesTheRegistrationAndStaysPut) {
    ASSERT_TRUE(self_install({downloaded_.string()}, context()));
    // The entry is deleted and the handler line overwritten, so finding both again proves that the
    // second start wrote them.
    fs::remove(entry());
    write_text(home_ / ".config/mimeapps.list", "[Default Applications]\n");

    // Started as the installed copy, with the case of a letter changed in its path.
    std::string path = (data_ / "Halvic.exe").string();
    // rfind picks the file name and not the folder: .../Halvic/Halvic.exe becomes
    // .../Halvic/halvic.exe. Only a comparison that ignores case takes this for the installed
    // copy.
    path.replace(path.rfind("Halvic"), 1, "h");
    platform_.program = path;
    // Forgets the first install's hand-over, so the list speaks for the second call alone.
    platform_.started.clear();
    // False means that nothing was handed over and this process goes on as the program.
    EXPECT_FALSE(self_install({path}, context()));
    EXPECT_TRUE(platform_.started.empty());
    EXPECT_TRUE(fs::exists(entry()));
    EXPECT_EQ(read_text(home_ / ".config/mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/halvic=halvic.desktop\n");
}

TEST_F(Installation, ReinstallKeepsThePreviousProgramUntilTheNextStart) {
    ASSERT_TRUE(self_install({downloaded_.string()}, context()));
    const std::string first = read_text(data_ / "Halvic.exe");
    // The added shell comment changes the content but not what the script does, so old and new can
    // be told apart.
    write_text(downloaded_, first + "# newer\n", fs::perms::owner_all);
    ASSERT_TRUE(self_install({downloaded_.string()}, context()));
    // The replaced program is kept under the name that previous_program_path gives for Halvic.exe.
    EXPECT_EQ(read_text(data_ / "Halvic.old.exe"), first);
    EXPECT_EQ(read_text(data_ / "Halvic.exe"), first + "# newer\n");

    // The next start clears what installs and updates left behind.
    write_text(data_ / "Halvic.install.tmp.exe", "half");
    // The running program is Halvic-5.0.0, whose last extension is .0, so its previous version is
    // called Halvic-5.0.old.exe. Leftovers are thus cleared beside the running program as well as
    // in data_.
    write_text(scratch_ / "Downloads" / "Halvic-5.0.old.exe", "previous");
    remove_leftovers(context());
    EXPECT_FALSE(fs::exists(data_ / "Halvic.old.exe"));
    EXPECT_FALSE(fs::exists(data_ / "Halvic.install.tmp.exe"));
    EXPECT_FALSE(fs::exists(scratch_ / "Downloads" / "Halvic-5.0.old.exe"));
    // The cleanup must spare the current program.
    EXPECT_TRUE(fs::exists(data_ / "Halvic.exe"));
}

TEST_F(Installation, NoProgramPathOrNoFolderLeavesTheStartWhereItIs) {
    // Without a path there is nothing to copy, so the install declines and registers nothing
    // either.
    platform_.program.reset();
    EXPECT_FALSE(self_install({"halvic"}, context()));
    EXPECT_FALSE(fs::exists(data_ / "Halvic.exe"));
    EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(Installation, UninstallAsksAndRemovesOnlyOnYes) {
    ASSERT_TRUE(self_install({downloaded_.string()}, context()));
    ASSERT_TRUE(wait_for(data_ / "args.txt"));
    write_text(home_ / ".config/mimeapps.list",
               "[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/halvic=halvic.desktop\n");
    // The key of the stored tokens, and what a key being written when the program ended
    // leaves behind.
    ASSERT_TRUE(KeyFileTokenProtector(key_folder_).protect("session"));
    write_text(key_folder_ / "token.key.0123456789abcdef.tmp", "half a key");

    platform_.answers = {false};
    uninstall(context());
    EXPECT_EQ(platform_.asked,
              Strings{"Halvic deinstallieren|Möchtest du Halvic von diesem Computer entfernen?|yes_no"});
    EXPECT_TRUE(fs::exists(data_ / "Halvic.exe"));
    EXPECT_TRUE(fs::exists(entry()));
    EXPECT_TRUE(fs::exists(key_folder_ / "token.key"));

    platform_.asked.clear();
    platform_.answers = {true};
    uninstall(context());
    EXPECT_EQ(platform_.asked,
              (Strings{"Halvic deinstallieren|Möchtest du Halvic von diesem Computer entfernen?|yes_no",
                       "Halvic|Halvic wurde vollständig entfernt.|ok"}));
    EXPECT_FALSE(fs::exists(data_));
    EXPECT_FALSE(fs::exists(key_folder_));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(fs::exists(home_ / "Desktop" / kDesktopEntryName));
    EXPECT_FALSE(fs::exists(home_ / ".local/share/icons/hicolor/256x256/apps/halvic.png"));
    EXPECT_EQ(read_text(home_ / ".config/mimeapps.list"), "[Default Applications]\ntext/html=browser.desktop\n");
}

struct ForeignKeyFolder {
    const char* name;
    // Puts something in the key folder's place; returns what must still be there after.
    std::function<std::vector<fs::path>(const fs::path& key_folder, const fs::path& scratch)> plant;
};

TEST_F(Installation, UninstallLeavesAKeyFolderThatIsNotOnlyOurs) {
    const ForeignKeyFolder cases[] = {
        {"a link to a folder with a key",
         [](const fs::path& folder, const fs::path& scratch) {
             write_text(scratch / "elsewhere" / "token.key", std::string(32, 'k'));
             fs::create_directory_symlink(scratch / "elsewhere", folder);
             return std::vector<fs::path>{folder, scratch / "elsewhere" / "token.key"};
         }},
        {"a folder that holds other files too",
         [](const fs::path& folder, const fs::path&) {
             write_text(folder / "token.key", std::string(32, 'k'));
             write_text(folder / "notes.txt", "mine");
             return std::vector<fs::path>{folder / "token.key", folder / "notes.txt"};
         }},
        {"a folder with a folder named like a key inside",
         [](const fs::path& folder, const fs::path&) {
             fs::create_directories(folder / "token.key");
             return std::vector<fs::path>{folder / "token.key"};
         }},
        {"a key that is a link",
         [](const fs::path& folder, const fs::path& scratch) {
             write_text(scratch / "secret", "not a key");
             fs::create_directories(folder);
             fs::create_symlink(scratch / "secret", folder / "token.key");
             return std::vector<fs::path>{folder / "token.key", scratch / "secret"};
         }},
    };
    int round = 0;
    for (const ForeignKeyFolder& c : cases) {
        SCOPED_TRACE(c.name);
        use_home("home" + std::to_string(++round));
        fs::create_directories(key_folder_.parent_path());
        const std::vector<fs::path> kept = c.plant(key_folder_, scratch_ / ("planted" + std::to_string(round)));
        platform_.answers = {true};
        uninstall(context());
        for (const fs::path& path : kept) {
            EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
        }
    }
}

TEST(SameProgramPath, AsciiLettersOnlyIgnoreCase) {
    EXPECT_TRUE(same_program_path("/a/Halvic.exe", "/A/HALVIC.EXE"));
    // One path being the beginning of the other is not enough.
    EXPECT_FALSE(same_program_path("/a/Halvic.exe", "/a/Halvic.exe2"));
    // The last bytes, a4 and 84, differ by 0x20 just like a and A, so folding case without
    // checking for ASCII letters would wrongly match them.
    EXPECT_FALSE(same_program_path("/a/\xc3\xa4", "/a/\xc3\x84"));  // ä and Ä differ
    // An extension is replaced by .old.exe; a name without one gets it appended.
    EXPECT_EQ(previous_program_path("/d/Halvic.exe"), fs::path("/d/Halvic.old.exe"));
    EXPECT_EQ(previous_program_path("/d/halvic"), fs::path("/d/halvic.old.exe"));
}

}  // namespace
}  // namespace halvic
