// Which dropped items are local files, and the path each names.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/dropped_files.h"

namespace halvic {
namespace {

// One dropped text and the path expected for it. No value means that the item is not taken as a
// local file, which is different from an empty path.
struct DropCase {
    const char* name;
    std::string text;
    std::optional<std::string> path;
};

// A single letter before a colon is a drive, not a scheme, so C:/Users/a.txt stays a path while
// smb: is refused. Decoding runs once: in 100%2541.txt the %25 becomes a percent sign and the 41
// after it stays, giving 100%41.txt and not 100A.txt.
TEST(DroppedItemPath, Table) {
    using namespace std::string_literals;
    // The row with the NUL needs its s suffix. As a plain literal it would end at the NUL, and the
    // test would see the ordinary path /tmp/a.
    const DropCase cases[] = {
        // Plain paths are taken as they are, escapes and all.
        {"absolute path", "/tmp/a.txt", "/tmp/a.txt"},
        {"path with a percent sign", "/tmp/100%25 sicher.txt", "/tmp/100%25 sicher.txt"},
        {"path with a colon further in", "/tmp/12:30.txt", "/tmp/12:30.txt"},
        {"relative path", "notizen/a.txt", "notizen/a.txt"},
        {"Windows drive", "C:\\Users\\a.txt", "C:\\Users\\a.txt"},
        {"Windows drive, forward slash", "C:/Users/a.txt", "C:/Users/a.txt"},
        // Files of this machine.
        {"file URI", "file:///tmp/a.txt", "/tmp/a.txt"},
        {"file URI of localhost", "file://localhost/tmp/a.txt", "/tmp/a.txt"},
        {"localhost in capitals", "file://LOCALHOST/tmp/a.txt", "/tmp/a.txt"},
        {"file URI without authority", "file:/tmp/a.txt", "/tmp/a.txt"},
        {"scheme in capitals", "FILE:///tmp/a.txt", "/tmp/a.txt"},
        {"escaped space and umlaut", "file:///tmp/gr%C3%BC%C3%9Fe%20an%20alle.txt", "/tmp/grüße an alle.txt"},
        {"escapes in lower case", "file:///tmp/a%2fb%c3%a4", "/tmp/a/bä"},
        {"escaped percent decoded once", "file:///tmp/100%2541.txt", "/tmp/100%41.txt"},
        // Everything else is not uploaded.
        {"https", "https://example.org/x.txt", std::nullopt},
        {"http", "http://example.org/x.txt", std::nullopt},
        {"other scheme", "smb://server/share/x.txt", std::nullopt},
        {"mailto", "mailto:a@example.org", std::nullopt},
        {"file on another host", "file://server/tmp/a.txt", std::nullopt},
        {"file URI with a relative path", "file:tmp/a.txt", std::nullopt},
        {"file URI with only a host", "file://localhost", std::nullopt},
        {"escape cut short", "file:///tmp/a%2", std::nullopt},
        {"escape that is no number", "file:///tmp/a%zz.txt", std::nullopt},
        {"escaped NUL", "file:///tmp/a%00.txt", std::nullopt},
        {"NUL in the text", "/tmp/a\0.txt"s, std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares optionals, so an empty string returned for a refused item would fail.
        EXPECT_EQ(dropped_item_path(c.text), c.path);
    }
}

}  // namespace
}  // namespace halvic
