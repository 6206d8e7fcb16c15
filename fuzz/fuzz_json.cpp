// Fuzzes the JSON layer: the tokenizer over a whole buffer, over one-byte and over 17-byte
// chunks (all must agree to the byte, failure text included), the value parser (which
// must agree with the tokenizer and survive a round trip through its own output), and
// the record readers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "records/json_source.h"
#include "records/json_tokenizer.h"
#include "records/json_value.h"

#include "records/sliced_source.h"

#include "fuzz_records.inc"

namespace {

using namespace halvic;

[[noreturn]] void mismatch(const char* what) {
    std::fprintf(stderr, "fuzz_json: %s\n", what);
    std::abort();
}

bool starts_with(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    json::MemorySource whole(bytes);
    const auto skipped = testing::skip_document(whole);
    testing::SlicedSource trickle(bytes);
    if (testing::skip_document(trickle) != skipped) mismatch("whole buffer and one-byte chunks disagree");
    // Chunks a little longer than the string scan's 16-byte block: texts are read in
    // place and meet the chunk's end in every way.
    testing::SlicedSource pieces(bytes, 17);
    if (testing::skip_document(pieces) != skipped) mismatch("whole buffer and 17-byte chunks disagree");

    const auto value = json::parse_value(bytes);
    if (value.ok()) {
        if (skipped) mismatch("parse_value accepted what the tokenizer rejected");
        // Its own compact output parses back to the same tree (infinities print as null,
        // hence the comparison of the printed forms).
        const std::string printed = value->dump();
        const auto again = json::parse_value(printed);
        if (!again.ok() || again->dump() != printed) mismatch("value does not survive a round trip");
    } else if (!skipped && !starts_with(value.error().text, "recursion limit exceeded")) {
        mismatch("parse_value rejected a valid document for a reason other than depth");
    }

    fuzz_record_readers(data, size);
    return 0;
}
