// Test sources that hand input out in small pieces, so that tokens cross chunk ends, and
// the tokenizer's plain verdict on a whole document. Shared by the tests and the fuzzer.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "records/json_source.h"
#include "records/json_tokenizer.h"

namespace halvic::testing {

// Hands the bytes out in pieces of a fixed size (one byte by default), like a reply body
// arriving in the smallest pieces. Each piece is a copy of its own, freed at the next
// call as a source may do, so that a reader holding on to a view of an earlier piece is
// caught (by AddressSanitizer, or by the bytes it reads).
class SlicedSource final : public json::ByteSource {
public:
    explicit SlicedSource(std::string_view bytes, std::size_t size = 1) : bytes_(bytes), size_(size) {}
    std::string_view next_chunk() override {
        const std::string_view piece = bytes_.substr(at_, size_);
        at_ += piece.size();
        piece_.reset();
        if (piece.empty()) return {};
        piece_ = std::make_unique<char[]>(piece.size());
        std::memcpy(piece_.get(), piece.data(), piece.size());
        return {piece_.get(), piece.size()};
    }

private:
    std::string_view bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::unique_ptr<char[]> piece_;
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
