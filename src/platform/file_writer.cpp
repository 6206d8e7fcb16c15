#include "platform/file_writer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace halvic {

struct FileWriter::State {
    struct Pending {
        std::string file;
        Write write;
    };

    std::mutex mutex;
    std::condition_variable wake;  // the thread: something to do
    std::condition_variable done;  // the waiters: a write finished, or the thread ended
    std::deque<Pending> queue;
    // Values to free on the thread: those handed to release, and the content of writes
    // that a newer one replaced.
    std::vector<std::shared_ptr<const void>> to_free;
    bool started = false;
    bool writing = false;
    bool stopping = false;
    bool ended = false;
    ThreadStarter start_thread;

    static void work(const std::shared_ptr<State>& state) {
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty() || !state->to_free.empty(); });
            if (!state->to_free.empty()) {
                auto freed = std::exchange(state->to_free, {});
                lock.unlock();
                freed.clear();
                lock.lock();
                continue;
            }
            if (state->queue.empty()) break;  // stopping, and everything is written
            Pending next = std::move(state->queue.front());
            state->queue.pop_front();
            state->writing = true;
            lock.unlock();
            next.write();
            next = Pending{};  // its content goes before the waiters hear of it
            lock.lock();
            state->writing = false;
            state->done.notify_all();
        }
        state->ended = true;
        state->done.notify_all();
    }

    // Whether the thread runs; the first call starts it. Called with the mutex held.
    static bool running(const std::shared_ptr<State>& state) {
        if (state->started) return true;
        try {
            state->start_thread([state] { work(state); });
            state->started = true;
        } catch (const std::system_error&) {
            // No thread now; the next call tries again.
        }
        return state->started;
    }
};

FileWriter::FileWriter(ThreadStarter start_thread) : state_(std::make_shared<State>()) {
    state_->start_thread = std::move(start_thread);
}

FileWriter::~FileWriter() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
    if (state_->started) state_->done.wait(lock, [&] { return state_->ended; });
}

void FileWriter::submit(std::string file, Write write) {
    std::unique_lock lock(state_->mutex);
    if (!State::running(state_)) {
        // Written here and now, as a write on this thread would be, rather than lost.
        lock.unlock();
        write();
        return;
    }
    for (auto it = state_->queue.begin(); it != state_->queue.end(); ++it) {
        if (it->file != file) continue;
        state_->to_free.push_back(std::make_shared<Write>(std::move(it->write)));
        state_->queue.erase(it);
        break;  // there is never more than one waiting per file
    }
    state_->queue.push_back(State::Pending{std::move(file), std::move(write)});
    state_->wake.notify_one();
}

void FileWriter::release(std::shared_ptr<const void> value) {
    std::unique_lock lock(state_->mutex);
    if (!State::running(state_)) {
        lock.unlock();
        value.reset();
        return;
    }
    state_->to_free.push_back(std::move(value));
    state_->wake.notify_one();
}

void FileWriter::wait_until_done() {
    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [&] { return state_->queue.empty() && !state_->writing; });
}

void FileWriter::detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

}  // namespace halvic
