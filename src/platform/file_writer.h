// The writes of the local files (preferences, workspace cache), done off the GUI thread
// on one background thread in the order they were asked for. A write still waiting when
// a newer one for the same file arrives is dropped: only the newest content is written.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace halvic {

class FileWriter {
public:
    // Starts a detached thread that runs the body; throws (std::system_error) when the
    // operating system refuses one.
    using ThreadStarter = std::function<void(std::function<void()> body)>;
    // One write (or removal) of one file, with the content it needs held inside.
    using Write = std::function<void()>;

    explicit FileWriter(ThreadStarter start_thread = detached_thread);
    // Does every write still waiting, then lets the thread end: nothing handed over is
    // lost when the program ends.
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Queues the write for `file` behind every earlier one, dropping a write for the same
    // file that has not started yet (a started one finishes first). The thread starts
    // with the first write; while none can be started, the write runs on the calling
    // thread at once.
    void submit(std::string file, Write write);

    // Lets the writer's thread free the value, so that letting go of a large one does not
    // hold up the caller (freed here and now while no thread can be started).
    void release(std::shared_ptr<const void> value);

    // Blocks until every write handed over so far is done.
    void wait_until_done();

    static void detached_thread(std::function<void()> body);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace halvic
