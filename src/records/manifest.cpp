/*
 * Maps the release manifest's JSON member names to struct fields through constant tables, which
 * the generic record reader looks up by type. The manifest nests platforms, and these nest one
 * entry each for Windows and Linux. Reading starts either from a whole byte source or from a
 * tokenizer already in use; the closing functions then select an entry and judge whether it is an
 * update.
 */
#include "records/manifest.h"

#include <array>

namespace halvic {

namespace records {
using FK = FieldKind;

template <>
const RecordDescription<ManifestEntry>& description_of<ManifestEntry>() {
    static constexpr std::array fields{
        field<&ManifestEntry::version>("version", {FK::Required}),
        field<&ManifestEntry::version_code>("version_code"),
        field<&ManifestEntry::sha256>("sha256"),
        field<&ManifestEntry::url>("url"),
        field<&ManifestEntry::bin_sha256>("bin_sha256"),
        field<&ManifestEntry::bin_url>("bin_url"),
    };
    static constexpr RecordDescription<ManifestEntry> description{"ManifestEntry", fields};
    return description;
}

template <>
const RecordDescription<ManifestPlatforms>& description_of<ManifestPlatforms>() {
    static constexpr std::array fields{
        field<&ManifestPlatforms::windows>("windows", {FK::Required}),
        field<&ManifestPlatforms::linux>("linux", {FK::Required}),
    };
    static constexpr RecordDescription<ManifestPlatforms> description{"ManifestPlatforms", fields};
    return description;
}

template <>
const RecordDescription<ReleaseManifest>& description_of<ReleaseManifest>() {
    static constexpr std::array fields{
        field<&ReleaseManifest::platforms>("platforms", {FK::Required}),
    };
    static constexpr RecordDescription<ReleaseManifest> description{"ReleaseManifest", fields};
    return description;
}
}  // namespace records

Result<ReleaseManifest, ReadError> read_release_manifest_from_stream(json::ByteSource& body) {
    return records::read_document<ReleaseManifest>(body);
}

// Reads through the caller's own tokenizer, so whatever is consumed here moves the caller's
// position too.
Result<std::optional<ManifestPlatforms>, ReadError> read_optional_manifest_platforms_from_stream(json::Tokenizer& in) {
    return records::read_at<std::optional<ManifestPlatforms>>(in);
}

Result<std::optional<ManifestEntry>, ReadError> read_optional_manifest_entry_from_stream(json::Tokenizer& in) {
    return records::read_at<std::optional<ManifestEntry>>(in);
}

// The pointer refers into the manifest, so it lasts only while that object lives unchanged. It is
// null when the platforms or the chosen entry are absent.
const ManifestEntry* entry_for_platform(const ReleaseManifest& manifest, UpdatePlatform platform) {
    if (!manifest.platforms) return nullptr;
    const auto& entry = platform == UpdatePlatform::Windows ? manifest.platforms->windows : manifest.platforms->linux;
    return entry ? &*entry : nullptr;
}

// The comparison is strict: if VERSION_CODE were 10, an entry with 10 is no update and one with 11
// is. The hash must also have 64 characters, the length of a SHA-256 digest in hex, so an entry
// with an empty hash is never offered.
bool is_update(const ManifestEntry& entry) { return entry.version_code > VERSION_CODE && entry.sha256.size() == 64; }

}  // namespace halvic
