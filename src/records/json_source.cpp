#include "records/json_source.h"

namespace halvic::json {

std::string_view MemorySource::next_chunk() {
    if (given_) return {};
    given_ = true;
    return bytes_;
}

void ChunkedSource::push(std::string_view bytes) {
    // An empty chunk would read as the end of the input, so it is not queued.
    if (bytes.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        chunks_.emplace_back(bytes);
    }
    ready_.notify_one();
}

void ChunkedSource::finish() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    ready_.notify_one();
}

void ChunkedSource::fail(std::string reason) {
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;  // a clean end stays clean
        ended_ = true;
        failure_ = std::move(reason);
    }
    ready_.notify_one();
}

std::string_view ChunkedSource::next_chunk() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !chunks_.empty() || ended_; });
    if (chunks_.empty()) {
        current_.clear();
        return {};
    }
    // The reader's view lives in current_, which only the reader's thread touches
    // again, on its next call.
    current_ = std::move(chunks_.front());
    chunks_.pop_front();
    return current_;
}

std::optional<std::string> ChunkedSource::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

}  // namespace halvic::json
