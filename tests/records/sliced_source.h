// Test sources that hand input out in small pieces, so that tokens cross chunk ends, and
// the tokenizer's plain verdict on a whole document. Shared by the tests and the fuzzer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/json_source.h"
#include "records/json_tokenizer.h"

namespace halvic::testing {

// Hands the bytes out in pieces of a fixed size (one byte by default), like a reply body
// arriving in the smallest pieces.
class SlicedSource final : public json::ByteSource {
public:
    explicit SlicedSource(std::string_view bytes, std::size_t size = 1) : bytes_(bytes), size_(size) {}
    std::string_view next_chunk() override {
        const std::string_view piece = bytes_.substr(at_, size_);
        at_ += piece.size();
        return piece;
    }

private:
    std::string_view bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Skips one value and checks the end: none on success, else the failure text.
inline std::optional<std::string> skip_document(json::ByteSource& source) {
    try {
        json::Tokenizer in(source);
        in.skip_value();
        in.finish();
        return std::nullopt;
    } catch (const ReadFailure& failure) {
        return failure.text();
    }
}

}  // namespace halvic::testing
