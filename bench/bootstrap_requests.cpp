// 200 bootstrap requests against the local test service (started here) through the real
// job path (reply read while it arrives): one after the other with and without shared
// connections and TLS sessions, and 20 at a time on the job workers; beside them the
// request machinery alone, the body taken in but not read into records. The baseline is
// libcurl itself in this process: one easy handle reused for the same 200 requests with
// the same headers, the body collected in memory. The shared client and the baseline
// take turns over several rounds; the medians of their CPU per request and the ratio are
// printed.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/http.h"
#include "backend/job_context.h"
#include "backend/job_queue.h"
#include "backend/session_jobs.h"
#include "backend/shared_connections.h"
#include "cpu_time.h"
#include "support/local_service.h"

namespace {

using halvic::bench::cpu_seconds;

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 200;
constexpr int kInFlight = 20;
constexpr int kRounds = 7;
const char* const kSessionToken = "demo-session-token";

// Wakes the waiting bench thread whenever a job has sent a result.
class Wakeup final : public halvic::RepaintRequester {
public:
    void request_repaint() override {
        std::lock_guard lock(mutex);
        ++signals;
        ready.notify_all();
    }
    std::mutex mutex;
    std::condition_variable ready;
    long signals = 0;
};

struct Run {
    double wall = 0, cpu = 0;
    int ok = 0;
    double cpu_ms_per_request() const { return 1000.0 * cpu / kRequests; }
};

// Keeps `parallel` bootstrap jobs under way until kRequests have answered; with 1 the
// requests run one after the other on this thread.
Run run_client(const std::string& base_url, int parallel) {
    auto wakeup = std::make_shared<Wakeup>();
    auto [context, results] = halvic::make_job_context(halvic::ServiceConfig{base_url}, wakeup);
    Run out;
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    int started = 0, answered = 0;
    const auto count = [&](const halvic::JobResult& result) {
        const auto& done = result.as<halvic::JobResult::BootstrapDone>();
        out.ok += done.outcome.ok() && done.outcome->authenticated;
    };
    // As the client starts it: queued for the request workers.
    const auto start_one = [&] {
        halvic::queue_job(halvic::JobLane::Requests, context, halvic::request_bootstrap, kSessionToken);
    };
    if (parallel == 1) {
        for (int i = 0; i < kRequests; ++i) halvic::request_bootstrap(context, kSessionToken);
        for (auto& result : results.drain()) count(result);
    } else {
        for (; started < parallel; ++started) start_one();
        while (answered < kRequests) {
            {
                std::unique_lock lock(wakeup->mutex);
                wakeup->ready.wait(lock, [&] { return wakeup->signals > answered; });
            }
            for (auto& result : results.drain()) {
                ++answered;
                count(result);
                if (started < kRequests) {
                    start_one();
                    ++started;
                }
            }
        }
    }
    out.wall = std::chrono::duration<double>(Clock::now() - start).count();
    out.cpu = cpu_seconds() - cpu_start;
    return out;
}

// The client's request machinery alone: the same requests built and sent as the
// bootstrap job does, the body taken in whole and not read into records.
Run run_requests_only(const std::string& base_url) {
    const halvic::ServiceConfig service{base_url};
    Run out;
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    for (int i = 0; i < kRequests; ++i) {
        auto sent = halvic::send_request(
            halvic::build_request(service, "GET", "/api/bootstrap", std::string(kSessionToken), std::nullopt));
        if (sent.ok() && (*sent)->read_all()) ++out.ok;
    }
    out.wall = std::chrono::duration<double>(Clock::now() - start).count();
    out.cpu = cpu_seconds() - cpu_start;
    return out;
}

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// libcurl with one easy handle for all requests, so one connection and one handshake,
// the same headers as the client's, trusting the test CA; the body of each reply is
// collected and its status checked.
Run run_libcurl(const std::string& base_url) {
    Run out;
    CURL* handle = curl_easy_init();
    if (!handle) return out;
    curl_slist* headers = nullptr;
    const std::string authorization = std::string("Authorization: Bearer ") + kSessionToken;
    for (const char* line : {"X-Halvic-Client: native", "User-Agent: HalvicNative/5.0.0", authorization.c_str()}) {
        headers = curl_slist_append(headers, line);
    }
    const std::string url = base_url + "/api/bootstrap";
    const std::string ca = halvic::test::test_ca_file();
    std::string body;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // The first request (the handshake) stays out of the figures, as the client's does.
    curl_easy_perform(handle);
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    for (int i = 0; i < kRequests; ++i) {
        body.clear();
        long status = 0;
        if (curl_easy_perform(handle) == CURLE_OK &&
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200 &&
            !body.empty()) {
            ++out.ok;
        }
    }
    out.wall = std::chrono::duration<double>(Clock::now() - start).count();
    out.cpu = cpu_seconds() - cpu_start;
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    return out;
}

void print(const char* name, const Run& r) {
    std::printf("%-26s %4d/%d ok  %8.1f requests/s  %7.3f ms CPU/request  (%.2f s wall)\n", name, r.ok, kRequests,
                kRequests / r.wall, r.cpu_ms_per_request(), r.wall);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    halvic::test::LocalService service;
    const std::string& base_url = service.base_url();
    std::printf("bootstrap requests against %s, %d rounds\n", base_url.c_str(), kRounds);
    {
        // The one-time costs (the trusted roots, the first handshake) stay out of the figures.
        auto [context, results] = halvic::make_job_context(halvic::ServiceConfig{base_url});
        halvic::request_bootstrap(context, kSessionToken);
    }
    halvic::set_connection_sharing(false);
    print("sequential, unshared", run_client(base_url, 1));
    halvic::set_connection_sharing(true);

    std::vector<double> shared_ms, parallel_ms, requests_ms, libcurl_ms;
    bool all_ok = true;
    for (int round = 0; round < kRounds; ++round) {
        // The order turns every round, so neither side always runs on a warmer machine.
        Run shared, parallel, requests, libcurl;
        if (round % 2 == 0) {
            shared = run_client(base_url, 1);
            requests = run_requests_only(base_url);
            libcurl = run_libcurl(base_url);
        } else {
            libcurl = run_libcurl(base_url);
            requests = run_requests_only(base_url);
            shared = run_client(base_url, 1);
        }
        parallel = run_client(base_url, kInFlight);
        all_ok = all_ok && shared.ok == kRequests && parallel.ok == kRequests && requests.ok == kRequests &&
                 libcurl.ok == kRequests;
        if (round == kRounds - 1) {
            print("sequential, shared", shared);
            print("20 at a time, shared", parallel);
            print("requests only, shared", requests);
            print("libcurl, one easy handle", libcurl);
        }
        shared_ms.push_back(shared.cpu_ms_per_request());
        parallel_ms.push_back(parallel.cpu_ms_per_request());
        requests_ms.push_back(requests.cpu_ms_per_request());
        libcurl_ms.push_back(libcurl.cpu_ms_per_request());
    }
    const double shared = median(shared_ms), parallel = median(parallel_ms), requests = median(requests_ms),
                 libcurl = median(libcurl_ms);
    std::printf("CPU per request, medians of %d rounds: shared %.3f ms, 20 at a time %.3f ms, requests only %.3f ms, "
                "libcurl %.3f ms\n",
                kRounds, shared, parallel, requests, libcurl);
    std::printf("shared / libcurl = %.2fx (target: at most 1.20x); 20 at a time / libcurl = %.2fx; "
                "requests only (no records read) / libcurl = %.2fx\n",
                shared / libcurl, parallel / libcurl, requests / libcurl);
    if (!all_ok) {
        std::fprintf(stderr, "not every request succeeded\n");
        return 1;
    }
    return 0;
}
