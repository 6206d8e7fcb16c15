// 200 bootstrap requests against a local service through the real job path (reply read
// while it arrives): one after the other without and with shared connections and TLS
// sessions, then 20 at a time on the job workers. Beside them the same 200 requests by
// the curl command-line tool over one reused connection, as the baseline, and the ratio
// of the client's CPU per request with sharing to curl's.
//
//   bootstrap_requests [BASE_URL]
//
// Without a URL the local test service is started (Python 3 from Debian) and stopped
// again at the end; the curl baseline needs it (it trusts the local test CA).
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/job_context.h"
#include "backend/session_jobs.h"
#include "backend/shared_connections.h"
#include "cpu_time.h"

extern char** environ;

namespace {

using halvic::bench::cpu_seconds;

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 200;
constexpr int kInFlight = 20;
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

struct LocalServiceProcess {
    pid_t pid = -1;
    std::string base_url;
    ~LocalServiceProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

bool start_service(LocalServiceProcess& service) {
#if defined(HALVIC_SOURCE_DIR) && defined(HALVIC_TEST_CA_DIR)
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = std::string(HALVIC_SOURCE_DIR) + "/tests/service/service.py";
    std::vector<std::string> args{"/usr/bin/python3", script, "--host", "127.0.0.1", "--port", "0",
                                  "--cert-dir", HALVIC_TEST_CA_DIR};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&service.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        service.pid = -1;
        return false;
    }
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1) {
        if (c != '\n') {
            line.push_back(c);
            continue;
        }
        if (line.rfind("port ", 0) == 0) {
            service.base_url = "https://127.0.0.1:" + line.substr(5);
            break;
        }
        line.clear();
    }
    // The pipe stays open (never read again) so that the service can keep printing.
    return !service.base_url.empty();
#else
    (void)service;
    return false;
#endif
}

struct Run {
    double wall = 0, cpu = 0;
    int ok = 0;
};

// Keeps `parallel` bootstrap jobs under way until kRequests have answered.
Run run(const std::string& base_url, int parallel) {
    auto wakeup = std::make_shared<Wakeup>();
    auto [context, results] = halvic::make_job_context(halvic::ServiceConfig{base_url}, wakeup);
    Run out;
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    int started = 0, answered = 0;
    if (parallel == 1) {
        for (int i = 0; i < kRequests; ++i) halvic::request_bootstrap(context, kSessionToken);
        for (auto& result : results.drain()) {
            const auto& done = result.as<halvic::JobResult::BootstrapDone>();
            out.ok += done.outcome.ok() && done.outcome->authenticated;
        }
    } else {
        for (; started < parallel; ++started) halvic::spawn_bootstrap(context, kSessionToken);
        while (answered < kRequests) {
            {
                std::unique_lock lock(wakeup->mutex);
                wakeup->ready.wait(lock, [&] { return wakeup->signals > answered; });
            }
            for (auto& result : results.drain()) {
                ++answered;
                const auto& done = result.as<halvic::JobResult::BootstrapDone>();
                out.ok += done.outcome.ok() && done.outcome->authenticated;
                if (started < kRequests) {
                    halvic::spawn_bootstrap(context, kSessionToken);
                    ++started;
                }
            }
        }
    }
    out.wall = std::chrono::duration<double>(Clock::now() - start).count();
    out.cpu = cpu_seconds() - cpu_start;
    return out;
}

void print(const char* name, const Run& r) {
    std::printf("%-22s %4d/%d ok  %8.1f requests/s  %7.3f ms CPU/request  (%.2f s wall)\n", name, r.ok, kRequests,
                kRequests / r.wall, 1000.0 * r.cpu / kRequests, r.wall);
}

// The curl tool fetching the same URL kRequests times in one run, so over one reused
// connection, with the same headers; its CPU time is the child's.
bool run_curl(const std::string& base_url, Run& out) {
#if defined(HALVIC_TEST_CA_DIR)
    std::vector<std::string> args{"curl", "--silent", "--fail", "--cacert", std::string(HALVIC_TEST_CA_DIR) + "/ca.pem",
                                  "-H", std::string("Authorization: Bearer ") + kSessionToken,
                                  "-H", "X-Halvic-Client: native", "-H", "User-Agent: HalvicNative/5.0.0"};
    for (int i = 0; i < kRequests; ++i) args.push_back(base_url + "/api/bootstrap");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const auto start = Clock::now();
    const int rc = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    out.wall = std::chrono::duration<double>(Clock::now() - start).count();
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    out.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kRequests : 0;
    return true;
#else
    (void)base_url;
    (void)out;
    return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    LocalServiceProcess service;
    std::string base_url;
    if (argc > 1) {
        base_url = argv[1];
    } else if (start_service(service)) {
        base_url = service.base_url;
    } else {
        std::fprintf(stderr, "usage: %s BASE_URL (the local test service could not be started)\n", argv[0]);
        return 2;
    }
    std::printf("bootstrap requests against %s\n", base_url.c_str());
    {
        // The one-time costs (the trusted roots, the first handshake) stay out of the figures.
        auto [context, results] = halvic::make_job_context(halvic::ServiceConfig{base_url});
        halvic::request_bootstrap(context, kSessionToken);
    }
    halvic::set_connection_sharing(false);
    const Run unshared = run(base_url, 1);
    print("sequential, unshared", unshared);
    halvic::set_connection_sharing(true);
    const Run shared = run(base_url, 1);
    print("sequential, shared", shared);
    print("20 parallel, shared", run(base_url, kInFlight));
    Run curl;
    if (argc == 1 && run_curl(base_url, curl)) {
        print("curl, one connection", curl);
        std::printf("CPU per request: shared %.3f ms, unshared %.3f ms, curl %.3f ms; shared / curl = %.2fx, "
                    "unshared / curl = %.2fx (target: shared within 1.20x)\n",
                    1000.0 * shared.cpu / kRequests, 1000.0 * unshared.cpu / kRequests, 1000.0 * curl.cpu / kRequests,
                    shared.cpu / curl.cpu, unshared.cpu / curl.cpu);
    } else {
        std::printf("curl baseline skipped (needs the local test service and the curl tool)\n");
    }
    return 0;
}
