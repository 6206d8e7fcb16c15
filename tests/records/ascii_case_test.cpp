// ASCII case: only A to Z fold; every other byte, UTF-8 included, matches only itself.
#include <gtest/gtest.h>

#include <string>

#include "records/ascii_case.h"

namespace halvic {
namespace {

// Pins down the ASCII case helpers with a table of text pairs and a list of prefixes. A pair is
// compared in both directions and then again through lowercase_ascii, so the comparison and the
// lowercasing cannot drift apart unnoticed.
TEST(AsciiCase, OnlyTheTwentySixLettersFold) {
    struct Case {
        const char* name;
        std::string a, b;
        bool equal;
    };
    // Several unequal pairs differ only in bit 0x20, like real letter pairs: '@' is 0x40 and '`'
    // is 0x60, and 0x84 and 0xA4 end the two umlauts. Folding by that bit alone would wrongly
    // match them.
    const Case cases[] = {
        {"empty", "", "", true},
        {"letters", "Content-TYPE", "content-type", true},
        {"digits and signs", "SHA-256: AB09", "sha-256: ab09", true},
        {"another length", "Content-Type", "Content-Typ", false},
        {"a letter against a sign", "A", "!", false},
        // '@' and '[' stand right before 'A' and after 'Z'; '`' and '{' around 'a' to 'z'.
        {"the neighbours of the letters", "@[", "`{", false},
        {"Ä and ä are two texts", "\xC3\x84", "\xC3\xA4", false},
        {"a byte above 127 against its ASCII look-alike", "\xC9", "I", false},
        {"a NUL inside", std::string("A\0B", 3), std::string("a\0b", 3), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal);
        EXPECT_EQ(equals_ignoring_ascii_case(c.b, c.a), c.equal);
        EXPECT_EQ(lowercase_ascii(c.a) == lowercase_ascii(c.b), c.equal);
    }
    EXPECT_EQ(lowercase_ascii("Bild.PNG \xC3\x84Z@[`{"), "bild.png \xC3\x84z@[`{");
}

TEST(AsciiCase, PrefixIgnoresCaseOnBothSides) {
    EXPECT_TRUE(starts_with_ignoring_ascii_case("HTTPS://halvic.example", "https://"));
    EXPECT_TRUE(starts_with_ignoring_ascii_case("wss://x", "WSS://"));
    EXPECT_TRUE(starts_with_ignoring_ascii_case("mailto:", "mailto:"));
    // An empty prefix matches, while leading white space in the text is not skipped, as the case
    // with a blank shows.
    EXPECT_TRUE(starts_with_ignoring_ascii_case("x", ""));
    EXPECT_FALSE(starts_with_ignoring_ascii_case("http", "https://")) << "shorter than the prefix";
    EXPECT_FALSE(starts_with_ignoring_ascii_case(" https://x", "https://"));
    EXPECT_FALSE(starts_with_ignoring_ascii_case("\xC4TTPS://", "https://"));
}

}  // namespace
}  // namespace halvic
