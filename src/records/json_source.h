// Byte sources for the JSON tokenizer: a whole buffer in memory (local files), and a
// chunked source that blocks until its producer hands over more bytes (reply bodies
// read as they arrive).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace halvic::json {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The next bytes of the input, blocking until some are available. An empty view
    // means the input has ended; after that, failure() tells whether it ended cleanly.
    // The view stays valid until the next call.
    virtual std::string_view next_chunk() = 0;
    // Why the input ended early (time-out, broken connection), or none at a clean end.
    virtual std::optional<std::string> failure() const { return std::nullopt; }
};

// The whole input at once; the bytes are not copied and must outlive the source.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::string_view next_chunk() override;

private:
    std::string_view bytes_;
    bool given_ = false;
};

// Filled by a producer (possibly another thread) with push(), ended by finish() or
// fail(); the reader blocks in next_chunk() until bytes or the end arrive.
class ChunkedSource final : public ByteSource {
public:
    void push(std::string_view bytes);
    void finish();
    void fail(std::string reason);

    std::string_view next_chunk() override;
    std::optional<std::string> failure() const override;

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> chunks_;
    std::string current_;
    bool ended_ = false;
    std::optional<std::string> failure_;
};

}  // namespace halvic::json
