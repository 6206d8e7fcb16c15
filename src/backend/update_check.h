// The release check: looks for a newer client in the release manifest and, when there
// is one, downloads and verifies it; its outcome arrives as JobResult::UpdateChecked.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend/job_context.h"
#include "platform/environment.h"
#include "records/result.h"

namespace halvic {

// The texts the update section shows for a failed check or download.
inline constexpr std::string_view kUpdateUnreachableText = "Update-Server nicht erreichbar.";
inline constexpr std::string_view kManifestInvalidText = "Ungültiges Release-Manifest.";
inline constexpr std::string_view kUnsafeUpdateUrlText = "Unsichere Update-URL blockiert.";
inline constexpr std::string_view kDownloadFailedText = "Download fehlgeschlagen.";
inline constexpr std::string_view kUpdateCacheWriteText = "Schreibfehler im Update-Cache.";
inline constexpr std::string_view kDownloadBrokenText = "Verbindungsabbruch beim Download.";
inline constexpr std::string_view kUpdateStorageText = "Speicherfehler beim Update.";
inline constexpr std::string_view kDigestMismatchText = "SHA-256 Signaturprüfung fehlgeschlagen.";
inline constexpr std::string_view kActivateFailedText = "Update-Datei konnte nicht aktiviert werden.";
inline constexpr std::string_view kNotAProgramText = "Update-Datei ist kein Programm für dieses System.";

// The verified download's name in the data folder.
inline constexpr std::string_view kNewProgramName = "Halvic.new.exe";

// The job body: sends exactly one JobResult::UpdateChecked. The data folder is found
// through `environment`, which must outlive the job.
void check_for_update(JobContext context, bool manual, const Environment& environment = Environment::process());

// The absolute download URL for a manifest entry's `url`.
std::string resolve_update_url(std::string_view base_url, std::string_view url);

// The body is taken in pieces of at most this size: digested and written one by one.
inline constexpr std::size_t kDownloadPieceSize = 64 * 1024;
// A download whose body goes on beyond this fails and its partial file is removed.
inline constexpr std::uint64_t kUpdateSizeLimit = std::uint64_t{512} * 1024 * 1024;

// Told the size of each piece of the body once it is written.
using DownloadPieceObserver = std::function<void(std::size_t piece_size)>;

// Downloads the URL into the destination through its partial file, checking the SHA-256
// digest on the way and, before the file takes the destination's place, that it is a
// program for this machine. A failure carries the text the update section shows.
Result<void> download_update(std::string_view url, std::string_view expected_sha256,
                             const std::filesystem::path& destination,
                             std::chrono::milliseconds timeout = std::chrono::seconds(120),
                             const DownloadPieceObserver& observer = {});

}  // namespace halvic
