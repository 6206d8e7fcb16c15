// Peak memory and throughput of an upload: a sparse file (default 200 MB, made with
// ftruncate, so it costs no disk) is sent through the upload job to the local test
// service, which hashes the body as it arrives and keeps none of it.
//
//   upload_memory [MEGABYTES]
//
// Prints the peak resident set size of this process (getrusage ru_maxrss) before and
// after the upload, and the throughput. Target: peak under 64 MB, since the file is read
// from disk while it is sent rather than held in memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "backend/job_context.h"
#include "backend/message_jobs.h"

#include "support/local_service.h"

namespace {

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200;
    if (megabytes <= 0) {
        std::fprintf(stderr, "usage: upload_memory [MEGABYTES]\n");
        return 2;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(megabytes) * 1000 * 1000;

    const std::string path = (std::filesystem::temp_directory_path() /
                              ("halvic-upload-bench-" + std::to_string(::getpid()) + ".bin"))
                                 .string();
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        std::fprintf(stderr, "cannot make the sparse file %s\n", path.c_str());
        return 1;
    }
    ::close(fd);

    halvic::test::LocalService service;
    auto [context, results] = halvic::make_job_context(halvic::ServiceConfig{service.base_url()});
    const double before_mb = peak_rss_mb();

    const auto start = std::chrono::steady_clock::now();
    halvic::request_upload(context, path, std::string("demo-session-token"), std::string("demo-csrf-token"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double after_mb = peak_rss_mb();
    std::filesystem::remove(path);

    auto delivered = results.drain();
    if (delivered.size() != 1 || !delivered[0].is<halvic::JobResult::UploadFinished>()) {
        std::fprintf(stderr, "expected one upload result, got %zu\n", delivered.size());
        return 1;
    }
    const auto& outcome = delivered[0].as<halvic::JobResult::UploadFinished>().outcome;
    if (!outcome.ok()) {
        std::fprintf(stderr, "upload failed: %s\n", outcome.error().c_str());
        return 1;
    }
    const bool size_ok = outcome->size == size;
    std::printf("upload of %ld MB (sparse file): %.2f s, %.1f MB/s, stored size %s\n", megabytes, seconds,
                static_cast<double>(size) / 1e6 / seconds, size_ok ? "matches" : "DIFFERS");
    std::printf("peak RSS: %.1f MB before the upload, %.1f MB after (target: under 64 MB) -> %s\n", before_mb,
                after_mb, after_mb < 64.0 ? "ok" : "OVER");
    return size_ok && after_mb < 64.0 ? 0 : 1;
}
