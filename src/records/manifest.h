// The release manifest: the newest client builds by platform, and the rule that decides
// whether an entry is an update for this build.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/record_io.h"

// GNU dialects predefine "linux" as a macro; the field carries the manifest's key name.
#ifdef linux
#undef linux
#endif

namespace halvic {

// The numeric version of this build ("5.0.0").
inline constexpr std::uint64_t VERSION_CODE = 50000;
inline constexpr const char* VERSION_TEXT = "5.0.0";

struct ManifestEntry {
    std::string version;  // required
    std::uint64_t version_code = 0;
    std::string sha256;
    std::string url;
    std::string bin_sha256;
    std::string bin_url;
    bool operator==(const ManifestEntry&) const = default;
};

struct ManifestPlatforms {
    std::optional<ManifestEntry> windows;  // both required in the array form only
    std::optional<ManifestEntry> linux;
    bool operator==(const ManifestPlatforms&) const = default;
};

struct ReleaseManifest {
    std::optional<ManifestPlatforms> platforms;  // required in the array form only
    bool operator==(const ReleaseManifest&) const = default;
};

namespace records {
HALVIC_DESCRIBED_RECORD(ManifestEntry);
HALVIC_DESCRIBED_RECORD(ManifestPlatforms);
HALVIC_DESCRIBED_RECORD(ReleaseManifest);
}  // namespace records

// The whole reply body of the release check.
Result<ReleaseManifest, ReadError> read_release_manifest_from_stream(json::ByteSource& body);
Result<std::optional<ManifestPlatforms>, ReadError> read_optional_manifest_platforms_from_stream(json::Tokenizer& in);
Result<std::optional<ManifestEntry>, ReadError> read_optional_manifest_entry_from_stream(json::Tokenizer& in);

// Which platform's entry this build takes as its update. A Linux program must never take
// the Windows file, so the choice is one switch.
enum class UpdatePlatform { Windows, Linux };
#if defined(_WIN32)
inline constexpr UpdatePlatform kUpdatePlatform = UpdatePlatform::Windows;
#else
inline constexpr UpdatePlatform kUpdatePlatform = UpdatePlatform::Linux;
#endif

// The entry of the given platform, if the manifest has one.
const ManifestEntry* entry_for_platform(const ReleaseManifest& manifest,
                                        UpdatePlatform platform = kUpdatePlatform);

// An entry is an update when its version code is above this build's and its digest text
// is exactly 64 bytes long.
bool is_update(const ManifestEntry& entry);

}  // namespace halvic
