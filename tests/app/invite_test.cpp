// The pending invite code from the command line: which argument wins and how the code
// is cleaned.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/invite.h"

namespace halvic {
namespace {

// The rows fill the fields by position, so the order of the members matters.
struct InviteCase {
    const char* name;
    std::vector<std::string> arguments;  // program path first
    // Empty when no argument holds a usable code, which is different from a code that is an empty
    // string.
    std::optional<std::string> code;
};

// The rows fix the order of cleaning: slashes go first, then white space, and slashes are not
// trimmed again. From " /ab" the blank goes and "/ab" remains, while "/ /" shrinks to a blank and
// then to nothing.
TEST(InviteFromArgs, Table) {
    // A link whose code holds nothing but slashes and blanks does not end the search; the next
    // argument is tried. Scheme and path match in lower case only. White space includes U+3000 and
    // U+00A0, written here as UTF-8 bytes.
    const std::vector<InviteCase> cases = {
        {"plain link", {"halvic", "halvic://invite/abc123"}, "abc123"},
        {"one trailing slash", {"halvic", "halvic://invite/abc123/"}, "abc123"},
        {"extra slashes both sides", {"halvic", "halvic:///invite//abc123//"}, "abc123"},
        {"surrounding white space", {"halvic", "halvic://invite/  xyz \t"}, "xyz"},
        {"Unicode white space", {"halvic", "halvic://invite/\xe3\x80\x80xyz\xc2\xa0"}, "xyz"},
        {"space then slash stays inside", {"halvic", "halvic://invite/ /ab"}, "/ab"},
        {"inner slash kept", {"halvic", "halvic://invite/a/b"}, "a/b"},
        {"after a switch", {"halvic", "--portable", "halvic://invite/xyz"}, "xyz"},
        {"first usable of two", {"halvic", "halvic://invite/one", "halvic://invite/two"}, "one"},
        {"empty code skipped", {"halvic", "halvic://invite/", "halvic://invite/two"}, "two"},
        {"only slashes and blanks skipped", {"halvic", "halvic://invite/ // ", "halvic://invite/two"}, "two"},
        {"blank between slashes skipped", {"halvic", "halvic://invite// /", "halvic://invite/two"}, "two"},
        {"slashes inside blanks skipped", {"halvic", "halvic://invite/ / / ", "halvic://invite/two"}, "two"},
        {"upper-case scheme", {"halvic", "HALVIC://invite/abc"}, std::nullopt},
        {"other path", {"halvic", "halvic://join/abc"}, std::nullopt},
        {"path without slash", {"halvic", "halvic://inviteabc"}, std::nullopt},
        {"upper-case path", {"halvic", "halvic://Invite/abc"}, std::nullopt},
        {"scheme alone", {"halvic", "halvic://"}, std::nullopt},
        {"leading blank before scheme", {"halvic", " halvic://invite/abc"}, std::nullopt},
        {"program path is not examined", {"halvic://invite/abc"}, std::nullopt},
        {"no arguments at all", {}, std::nullopt},
    };
    for (const InviteCase& test_case : cases) {
        // A failed row does not stop the loop, so one run reports every wrong row by its name.
        EXPECT_EQ(invite_from_args(test_case.arguments), test_case.code) << test_case.name;
    }
}

}  // namespace
}  // namespace halvic
