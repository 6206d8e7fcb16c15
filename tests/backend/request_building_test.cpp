// build_request, percent_encode, api_error_text and the trimming of typed names.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backend/http.h"
#include "backend/session_jobs.h"
#include "records/unicode_text.h"

namespace halvic {
namespace {

const ServiceConfig kService{"https://chat.halvic.example:8443"};

std::vector<std::string> names_of(const HttpRequest& request) {
    std::vector<std::string> names;
    for (const auto& header : request.headers) names.push_back(header.name);
    return names;
}

std::optional<std::string> value_of(const HttpRequest& request, const char* name) {
    const HttpHeader* header = request.find_header(name);
    if (!header) return std::nullopt;
    return header->value;
}

TEST(BuildRequest, JoinsPathsAndKeepsAbsoluteUrls) {
    struct Case {
        const char* given;
        const char* url;
    };
    const Case cases[] = {
        {"/api/friends", "https://chat.halvic.example:8443/api/friends"},
        {"https://cdn.other.example/a.png", "https://cdn.other.example/a.png"},
        {"http://plain.example/x", "http://plain.example/x"},
        // Neither is absolute by the rule: the base URL goes in front.
        {"HTTPS://upper.example/x", "https://chat.halvic.example:8443HTTPS://upper.example/x"},
        {"https:/one-slash.example", "https://chat.halvic.example:8443https:/one-slash.example"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_request(kService, "GET", c.given, std::nullopt, std::nullopt).url, c.url) << c.given;
    }
}

TEST(BuildRequest, FixedHeadersComeFirstThenTheTokensInOrder) {
    const HttpRequest request = build_request(kService, "POST", "/api/dms", "tok", "csrf");
    EXPECT_EQ(names_of(request),
              (std::vector<std::string>{"X-Halvic-Client", "User-Agent", "Authorization", "X-CSRF-Token"}));
    EXPECT_EQ(value_of(request, "X-Halvic-Client"), "native");
    EXPECT_EQ(value_of(request, "User-Agent"), "HalvicNative/5.0.0");
    EXPECT_EQ(value_of(request, "Authorization"), "Bearer tok");
    EXPECT_EQ(value_of(request, "X-CSRF-Token"), "csrf");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.timeout, std::chrono::milliseconds(25000));
}

TEST(BuildRequest, TokensOnlyWhenGivenNonEmptyAndForTheService) {
    struct Case {
        const char* url;
        std::optional<std::string> session, csrf;
        bool authorization, csrf_header;
    };
    const Case cases[] = {
        {"/api/bootstrap", std::nullopt, std::nullopt, false, false},
        {"/api/bootstrap", std::string(), std::string(), false, false},
        {"/api/bootstrap", "s", std::nullopt, true, false},
        {"/api/bootstrap", std::nullopt, "c", false, true},
        {"https://chat.halvic.example:8443", "s", "c", true, true},
        {"https://chat.halvic.example:8443/api/x", "s", "c", true, true},
        // Other origins, including ones that merely begin with the base URL's text.
        {"https://chat.halvic.example:84430/api/x", "s", "c", false, false},
        {"https://chat.halvic.example:8443.evil.example/x", "s", "c", false, false},
        {"https://chat.halvic.example:8443@evil.example/x", "s", "c", false, false},
        {"https://cdn.other.example/a.png", "s", "c", false, false},
        {"http://chat.halvic.example:8443/api/x", "s", "c", false, false},
    };
    for (const Case& c : cases) {
        const HttpRequest request = build_request(kService, "GET", c.url, c.session, c.csrf);
        EXPECT_EQ(request.has_header("Authorization"), c.authorization) << c.url;
        EXPECT_EQ(request.has_header("X-CSRF-Token"), c.csrf_header) << c.url;
        EXPECT_TRUE(request.has_header("X-Halvic-Client"));
        EXPECT_TRUE(request.has_header("User-Agent"));
    }
}

TEST(BuildRequest, TimeOutComesFromTheConfiguration) {
    const ServiceConfig quick{"https://127.0.0.1:1", std::chrono::milliseconds(900)};
    EXPECT_EQ(build_request(quick, "GET", "/x", std::nullopt, std::nullopt).timeout, std::chrono::milliseconds(900));
}

TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
    struct Case {
        std::string text, encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"../users/me", "..%2Fusers%2Fme"},
        {"\xC3\xA4", "%C3%A4"},  // one umlaut: two triples
        {"?&=#%+", "%3F%26%3D%23%25%2B"},
        {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
        {"c8f1e2a0-9b7d-4c1e-8f00-123456789abc", "c8f1e2a0-9b7d-4c1e-8f00-123456789abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(percent_encode(c.text), c.encoded) << c.text;
}

TEST(ApiErrorText, DependsOnlyOnTheKindAndTheBody) {
    using Kind = RequestError::Kind;
    struct Case {
        Kind kind;
        const char* body;
        const char* text;
    };
    const Case cases[] = {
        {Kind::Transport, "", "Server nicht erreichbar."},
        {Kind::Transport, R"({"error":"ignored"})", "Server nicht erreichbar."},
        {Kind::Status, R"({"error":"Name vergeben."})", "Name vergeben."},
        {Kind::Status, R"( {"code": 7, "error": ""} )", ""},
        {Kind::Status, R"({"error":"a\u00e4"})", "a\xC3\xA4"},
        {Kind::Status, R"({"error":42})", "Anfrage vom Server abgelehnt."},
        {Kind::Status, R"({"error":null})", "Anfrage vom Server abgelehnt."},
        {Kind::Status, R"({"message":"x"})", "Anfrage vom Server abgelehnt."},
        {Kind::Status, R"(["error"])", "Anfrage vom Server abgelehnt."},
        {Kind::Status, R"("error")", "Anfrage vom Server abgelehnt."},
        {Kind::Status, "<html><body>502 Bad Gateway</body></html>", "Anfrage vom Server abgelehnt."},
        {Kind::Status, "", "Anfrage vom Server abgelehnt."},
        {Kind::Status, R"({"error":"x"} {})", "Anfrage vom Server abgelehnt."},
    };
    for (const Case& c : cases) EXPECT_EQ(api_error_text(RequestError{c.kind, c.body}), c.text) << c.body;
}

TEST(ApiErrorText, ATruncatedBodyGivesItsErrorTextAsFarAsItCameInWholeCharacters) {
    struct Case {
        std::string body;  // what was read up to the limit
        bool truncated;
        std::string text;
    };
    const Case cases[] = {
        {R"({"error":"abc)", true, "abc"},
        {"{\"error\":\"a\xC3", true, "a"},          // half of an umlaut
        {"{\"error\":\"a\xF0\x9D\x84", true, "a"},  // three of four bytes
        {R"({"error":"a\)", true, "a"},
        {R"({"error":"a\\)", true, "a\\"},          // a whole escaped backslash
        {R"({"error":"a\u00)", true, "a"},
        {R"({"error":"a\u00e4)", true, "a\xC3\xA4"},
        {R"({"error":"a\uD83D)", true, "a"},        // a leading surrogate alone
        {R"({"error":"a\uD83D\uDE)", true, "a"},
        {R"({"error":"a\uD83D\uDE00)", true, "a\xF0\x9F\x98\x80"},
        {R"({"error":"kurz","detail":"xxxx)", true, "kurz"},
        {R"({"error":"kurz")", true, "kurz"},
        {R"({"detail":"xxxx)", true, "Anfrage vom Server abgelehnt."},
        {R"({"error":42,"detail":"xx)", true, "Anfrage vom Server abgelehnt."},
        {R"(["error","xx)", true, "Anfrage vom Server abgelehnt."},
        {"", true, "Anfrage vom Server abgelehnt."},
        {R"({"error":"abc)", false, "Anfrage vom Server abgelehnt."},  // a body that really ended there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(api_error_text(RequestError{RequestError::Kind::Status, c.body, c.truncated}), c.text);
    }
}

TEST(TypedText, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string typed, trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\n", ""},
        {"  bob  ", "bob"},
        {"\xC2\xA0" "bob\xE3\x80\x80", "bob"},          // no-break space, ideographic space
        {"\xE2\x80\x8B" "bob", "\xE2\x80\x8B" "bob"},    // zero-width space is not White_Space
        {"a b", "a b"},
        {"\xFF bob \xFF", "\xFF bob \xFF"},              // malformed bytes are text
    };
    for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.typed), c.trimmed) << c.typed;
}

TEST(TypedText, FriendNameLosesBlanksAndLeadingAtSigns) {
    struct Case {
        const char* typed;
        const char* cleaned;
    };
    const Case cases[] = {
        {"  @@alice  ", "alice"},
        {"@@ alice", " alice"},  // white space after the @ signs stays
        {"ali@ce", "ali@ce"},
        {"  @@  ", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(clean_friend_name(c.typed), c.cleaned) << c.typed;
}

}  // namespace
}  // namespace halvic
