// The preferences record: the theme's forms, the all-or-nothing read, token protection
// on both sides, and the exact bytes of the written file.
#include <gtest/gtest.h>

#include "read_helpers.h"
#include "records/prefs.h"

namespace halvic {
namespace {

// Marks protected text with a prefix and reverses it: enough to tell protected from plain.
class MarkingProtector final : public TokenProtector {
public:
    // "abc" becomes "P:cba". With refuse set the result is nullopt, which the writer has to turn
    // into null; unprotect does not look at the flag.
    std::optional<std::string> protect(std::string_view plain) override {
        if (refuse) return std::nullopt;
        return "P:" + std::string(plain.rbegin(), plain.rend());
    }
    std::optional<std::string> unprotect(std::string_view stored) override {
        // Text without the prefix gives nullopt, which tells the reader that it was not protected.
        // Stored text shorter than two characters also ends here, since substr cuts the length to
        // what there is.
        if (stored.substr(0, 2) != "P:") return std::nullopt;
        stored.remove_prefix(2);
        return std::string(stored.rbegin(), stored.rend());
    }
    bool refuse = false;
};

TEST(PrefsReading, ThemeForms) {
    struct Case {
        std::string json;
        std::optional<Theme> theme;  // none: the read fails
    };
    // A theme is a bare lower-case name or an object with that name as its single member and null
    // as its value. An absent theme gives Graphite, but a null one fails, and so does a repeated
    // theme, even with the same value twice. As an array the record has three places, so four
    // elements fail.
    const Case cases[] = {
        {"{}", Theme::Graphite},
        {"[]", Theme::Graphite},
        {R"({"other":[1,{"x":null}]})", Theme::Graphite},
        {R"({"theme":"paper"})", Theme::Paper},
        {R"({"theme":"Paper"})", std::nullopt},
        {R"({"theme":null})", std::nullopt},
        {R"({"theme":{"slate":null}})", Theme::Slate},
        {R"({"theme":{ "slate" : null }})", Theme::Slate},
        {R"({"theme":{"slate":1}})", std::nullopt},
        {R"({"theme":{}})", std::nullopt},
        {R"({"theme":{"slate":null,"paper":null}})", std::nullopt},
        {R"({"theme":["slate"]})", std::nullopt},
        {R"({"theme":"slate","theme":"slate"})", std::nullopt},
        {R"(["obsidian"])", Theme::Obsidian},
        {R"(["obsidian",null,null,null])", std::nullopt},
        {R"({"theme":"slate"} x)", std::nullopt},
    };
    MarkingProtector protector;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto prefs = read_local_prefs_from_bytes(c.json, protector);
        // Must stop the test on a mismatch, because the lines below read either the prefs or the
        // expected theme.
        ASSERT_EQ(prefs.ok(), c.theme.has_value()) << (prefs.ok() ? "" : prefs.error().text);
        if (prefs.ok()) {
            EXPECT_EQ(prefs->theme, *c.theme);
        }
    }
    auto unknown = read_local_prefs_from_bytes(R"({"theme":"Paper"})", protector);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().text.rfind("unknown variant `Paper`, expected one of `graphite`, `obsidian`, `slate`, `paper`", 0), 0u)
        << unknown.error().text;
}

TEST(PrefsReading, TokensAreUnprotectedOrTakenAsTheyAre) {
    MarkingProtector protector;
    // The first token carries the prefix and is reversed back to "abc". The second does not, so
    // unprotect declines and the stored text is used unchanged.
    auto prefs = read_local_prefs_from_bytes(R"({"session_token":"P:cba","csrf_token":"plain-old"})", protector);
    ASSERT_TRUE(prefs.ok());
    EXPECT_EQ(prefs->session_token, "abc");
    EXPECT_EQ(prefs->csrf_token, "plain-old") << "a token of an older file is the token itself";

    auto failed = read_local_prefs_from_bytes(R"({"theme":"Paper","session_token":"P:cba"})", protector);
    EXPECT_FALSE(failed.ok()) << "an unknown theme discards the tokens beside it";
}

TEST(PrefsWriting, ExactBytes) {
    MarkingProtector protector;
    EXPECT_EQ(write_local_prefs_json(LocalPrefs{}, protector),
              "{\n  \"theme\": \"graphite\",\n  \"session_token\": null,\n  \"csrf_token\": null\n}");

    const LocalPrefs signed_in{Theme::Slate, "tok\x01\xC3\xA9", "csrf"};
    const std::string bytes = write_local_prefs_json(signed_in, protector);
    EXPECT_EQ(bytes, "{\n  \"theme\": \"slate\",\n  \"session_token\": \"P:\xA9\xC3\\u0001kot\",\n"
                     "  \"csrf_token\": \"P:frsc\"\n}");
    // The closing quote in the search text matters: plain csrf would also match the key
    // csrf_token.
    EXPECT_EQ(bytes.find("csrf\""), std::string::npos) << "no token in the clear";
}

TEST(PrefsWriting, RoundTripAndRefusedProtection) {
    MarkingProtector protector;
    for (Theme theme : {Theme::Graphite, Theme::Obsidian, Theme::Slate, Theme::Paper}) {
        // The token holds a quote, a backslash, a slash and a newline, so escaping and unescaping
        // must undo each other. The absent second token is written as null and must come back as
        // absent.
        const LocalPrefs prefs{theme, "s\"\\/\n", std::nullopt};
        auto back = read_local_prefs_from_bytes(write_local_prefs_json(prefs, protector), protector);
        ASSERT_TRUE(back.ok()) << back.error().text;
        EXPECT_EQ(*back, prefs);
    }
    // Both tokens are set but come out as null, while the theme is still written: a refusal does
    // not fail the whole write.
    protector.refuse = true;
    EXPECT_EQ(write_local_prefs_json(LocalPrefs{Theme::Paper, "secret", "csrf"}, protector),
              "{\n  \"theme\": \"paper\",\n  \"session_token\": null,\n  \"csrf_token\": null\n}")
        << "when protection is impossible nothing is stored, never the clear token";
}

TEST(ThemeNames, StoredAndDisplayNamesInOrder) {
    const char* stored[] = {"graphite", "obsidian", "slate", "paper"};
    const char* shown[] = {"Graphite", "Obsidian", "Slate", "Paper"};
    // The casts tie the enum values 0 to 3 to this order, so reordering Theme breaks the test even
    // if the names stay the same.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(stored_name(static_cast<Theme>(i)), stored[i]);
        EXPECT_EQ(display_name(static_cast<Theme>(i)), shown[i]);
        EXPECT_EQ(*match_theme_name(stored[i]), static_cast<Theme>(i));
    }
}

}  // namespace
}  // namespace halvic
