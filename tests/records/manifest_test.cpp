// The release manifest readers and the "is an update" rule.
#include <gtest/gtest.h>

#include "read_helpers.h"
#include "records/manifest.h"

namespace halvic {
namespace {

// Sends the text through a TrickleSource, so the tests that read a manifest here exercise the
// stream reader.
Result<ReleaseManifest, ReadError> read_manifest(std::string_view text) {
    testing::TrickleSource body(text);
    return read_release_manifest_from_stream(body);
}

// Has exactly the 64 characters that is_update asks of a digest.
const std::string kDigest(64, 'a');

TEST(ReleaseManifestReading, Shapes) {
    struct Case {
        std::string json;
        bool ok;
        const char* error;
        bool has_windows;
        bool has_linux;
    };
    // Each record may be an object or a positional array. The platforms array holds windows first,
    // then linux, and needs both places even if they are null, whereas an entry array may stop
    // after version. In rows that fail, the last two flags are not looked at.
    const Case cases[] = {
        {"{}", true, "", false, false},
        {R"({"platforms":null})", true, "", false, false},
        {R"({"platforms":{"linux":{"version":"5.1"}}})", true, "", false, true},
        {R"({"platforms":{"windows":{}}})", false, "missing field `version`", false, false},
        {R"({"platforms":{"windows":{"version":"5.1"}}})", true, "", true, false},
        {R"({"platforms":{"windows":{"version":"5.1","version_code":-1}}})", false, "invalid value", false, false},
        {R"({"platforms":{"windows":{"version":"5.1","version_code":5e4}}})", false, "invalid type", false, false},
        {R"({"platforms":{"windows":{"version":"5.1","version_code":"50001"}}})", false, "invalid type", false, false},
        {R"({"platforms":{"windows":{"version":"5.1","sha256":null}}})", false, "invalid type: null", false, false},
        {R"({"platforms":{"windows":{"version":null}}})", false, "invalid type: null", false, false},
        {"[]", false, "invalid length 0, expected struct ReleaseManifest with 1 element", false, false},
        {"[null]", true, "", false, false},
        {"[null,null]", false, "trailing characters", false, false},
        {R"({"platforms":[{"version":"1"}]})", false, "invalid length 1, expected struct ManifestPlatforms with 2 elements",
         false, false},
        {R"({"platforms":[null,null]})", true, "", false, false},
        {R"({"platforms":[["5.2"],null]})", true, "", true, false},
        {R"({"platforms":[[],null]})", false, "invalid length 0, expected struct ManifestEntry with 6 elements", false,
         false},
        {R"({"platforms":[["1","2"],null]})", false, "invalid type: string \"2\", expected usize", false, false},
        {R"({"platforms":[["1",2,"","","","",""],null]})", false, "trailing characters", false, false},
        {R"({"platforms":{"windows":null,"windows":null}})", false, "duplicate field `windows`", false, false},
        {R"({"platforms":null} {})", false, "trailing characters", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto manifest = read_manifest(c.json);
        // Has to be an ASSERT: after a mismatch the code below would ask a good result for its
        // error or a failed one for its manifest.
        ASSERT_EQ(manifest.ok(), c.ok) << (manifest.ok() ? "" : manifest.error().text);
        if (!c.ok) {
            // rfind with start position 0 can match at the front alone, so this is a prefix test
            // and the rest of the message stays free.
            EXPECT_EQ(manifest.error().text.rfind(c.error, 0), 0u) << manifest.error().text;
            continue;
        }
        // A null pointer stands for a missing entry, also when platforms itself is absent or null,
        // as in {}.
        EXPECT_EQ(entry_for_platform(*manifest, UpdatePlatform::Windows) != nullptr, c.has_windows);
        EXPECT_EQ(entry_for_platform(*manifest, UpdatePlatform::Linux) != nullptr, c.has_linux);
    }
    auto one_string = read_manifest(R"({"platforms":[["5.2"],null]})");
    ASSERT_TRUE(one_string.ok());
    // The places after version take their defaults: code 0 and empty strings. The extra
    // parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(one_string->platforms->windows, (ManifestEntry{"5.2", 0, "", "", "", ""}));
}

TEST(ReleaseManifestReading, IsUpdate) {
    struct Case {
        std::uint64_t version_code;
        std::size_t digest_length;
        bool update;
    };
    // Two conditions must hold together: a code above 50000, so 50000 itself is no update and
    // 50001 is, and a digest of exactly 64 characters, so 63 and 65 both fail.
    const Case cases[] = {
        {50000, 64, false}, {50001, 64, true}, {50001, 63, false}, {50001, 65, false}, {0, 0, false},
        {18446744073709551615u, 64, true},
    };
    for (const Case& c : cases) {
        // The digest is filled with 'x', which is no hex digit, so the rule exercised here is
        // about length, not content.
        ManifestEntry entry{"v", c.version_code, std::string(c.digest_length, 'x'), "", "", ""};
        EXPECT_EQ(is_update(entry), c.update) << c.version_code << " / " << c.digest_length;
    }
}

TEST(ReleaseManifestReading, ThisBuildTakesItsOwnPlatformsEntry) {
    auto manifest = read_manifest(R"({"platforms":{"windows":{"version":"w","version_code":50001,"sha256":")" + kDigest +
                                  R"("},"linux":{"version":"l","version_code":50002,"sha256":")" + kDigest + R"("}}})");
    ASSERT_TRUE(manifest.ok()) << manifest.error().text;
    // Both platforms are present with different versions, so picking the wrong one shows up as a
    // wrong version and not as a null pointer.
    const ManifestEntry* own = entry_for_platform(*manifest);
    ASSERT_NE(own, nullptr);
#if defined(_WIN32)
    EXPECT_EQ(own->version, "w");
#else
    EXPECT_EQ(own->version, "l") << "a Linux build never takes the Windows file";
#endif
}

}  // namespace
}  // namespace halvic
