// Base64 in both directions: the RFC 4648 vectors and the inputs a strict decoder refuses.
#include <gtest/gtest.h>

#include <string>

#include "platform/base64.h"

namespace halvic {
namespace {

// Checks each direction against fixed text first, since a round trip alone would miss an encoder
// and a decoder that share the same mistake. The decoder returns an optional, so an empty text
// must give an empty string and not a refusal.
TEST(Base64, Rfc4648VectorsBothWays) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        // The two last letters of the standard alphabet (not the URL-safe "-" and "_").
        {std::string("\xfb\xff", 2), "+/8="},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(base64_encode(bytes), text);
        EXPECT_EQ(base64_decode(text), bytes) << text;
    }
}

// Dropping 0 to 3 leading bytes leaves 256, 255, 254 and 253 bytes, which covers all three
// remainders modulo 3 and so both kinds of fill and none.
TEST(Base64, EveryByteValueRoundTrips) {
    std::string bytes;
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
    for (std::size_t cut = 0; cut < 4; ++cut) {
        std::string part = bytes.substr(cut);
        EXPECT_EQ(base64_decode(base64_encode(part)), part) << cut;
    }
}

// In "Zh==" the h stands for 100001, whose low four bits belong to no byte. Ignoring them would
// make it a second spelling of "f".
TEST(Base64, StrictDecodeRefuses) {
    const std::pair<const char*, std::string> refused[] = {
        {"length not a multiple of four", "Zg="},
        {"five characters", "Zm9vY"},
        {"three fill characters", "Z==="},
        {"only fill", "===="},
        {"fill in the middle", "Zg==Zm9v"},
        {"fill inside a group", "Zm=v"},
        {"unused bits set after two fill", "Zh=="},
        {"unused bits set after one fill", "Zm9="},
        {"URL-safe minus", "Zm-v"},
        {"URL-safe underscore", "Zm_v"},
        {"line feed", "Zm9v\nZm9v"},
        {"leading space", " Zm9v"},
        {"NUL byte", std::string("Zm9\0", 4)},
        {"byte above ASCII", "Zm9\xc3"},
        {"plain token text", "not-a-token!"},
    };
    for (const auto& [name, text] : refused) EXPECT_FALSE(base64_decode(text).has_value()) << name;
}

}  // namespace
}  // namespace halvic
