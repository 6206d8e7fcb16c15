// Events per second that the realtime thread forwards as job results, and the latency
// from the service sending an event to its result arriving on the receiving end.
//
//   realtime_events [COUNT]
//
// Starts the local test service, connects one realtime session over WSS and has the
// service push COUNT (default 100,000) small events as fast as it can (burst), the same
// count composed up front and written at once (bulk: the client alone sets the pace),
// then 2,000 events one per millisecond (paced). Each event carries the service's wall-clock
// send time in ms; the same machine's clock stamps its arrival.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "backend/job_context.h"
#include "backend/realtime.h"

#include "support/local_service.h"
#include "cpu_time.h"

namespace {

using halvic::bench::cpu_seconds;

using Clock = std::chrono::steady_clock;

class Wakeup final : public halvic::RepaintRequester {
public:
    void request_repaint() override {
        std::lock_guard lock(mutex);
        ++signals;
        ready.notify_all();
    }
    void wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        ready.wait_for(lock, timeout, [&] { return signals != seen; });
        seen = signals;
    }
    std::mutex mutex;
    std::condition_variable ready;
    long signals = 0;
    long seen = 0;
};

double wall_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Phase {
    std::size_t received = 0;
    std::vector<double> latency_ms;
    Clock::time_point first{};
    Clock::time_point last{};
};

// Drains results until `count` events of the current phase (seq 0..count-1) arrived or
// nothing came for 30 s.
bool collect(halvic::ChannelReceiver<halvic::JobResult>& results, Wakeup& wakeup, std::size_t count, Phase& phase) {
    phase.latency_ms.reserve(count);
    auto quiet_since = Clock::now();
    while (phase.received < count) {
        bool any = false;
        for (halvic::JobResult& result : results.drain()) {
            if (!result.is<halvic::JobResult::RealtimeEvent>()) continue;
            const auto& event = result.as<halvic::JobResult::RealtimeEvent>().event;
            if (!event.is_object() || !event.contains("sent_ms")) continue;
            const double now = wall_ms();
            if (phase.received == 0) phase.first = Clock::now();
            phase.last = Clock::now();
            phase.latency_ms.push_back(now - event["sent_ms"].get<double>());
            ++phase.received;
            any = true;
        }
        if (any) quiet_since = Clock::now();
        if (Clock::now() - quiet_since > std::chrono::seconds(30)) return false;
        wakeup.wait(std::chrono::milliseconds(50));
    }
    return true;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void report(const char* name, const Phase& phase) {
    const double seconds = std::chrono::duration<double>(phase.last - phase.first).count();
    std::printf("%-6s %8zu events  %10.0f events/s  latency median %8.2f ms  p99 %8.2f ms  max %8.2f ms\n", name,
                phase.received, seconds > 0 ? static_cast<double>(phase.received - 1) / seconds : 0.0,
                percentile(phase.latency_ms, 0.5), percentile(phase.latency_ms, 0.99),
                percentile(phase.latency_ms, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t burst = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    constexpr std::size_t paced = 2000;

    halvic::test::LocalService service;
    auto wakeup = std::make_shared<Wakeup>();
    auto [context, results] = halvic::make_job_context(halvic::ServiceConfig{service.base_url()}, wakeup);
    halvic::start_realtime_session(context, "demo-session-token");
    service.control("POST", "wait", R"({"ws_open":1})");
    // Past the hello event and the connected flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    results.drain();

    const double cpu_before = cpu_seconds();
    Phase burst_phase;
    std::thread pusher([&] {
        service.control("POST", "ws/push_many",
                        "{\"count\":" + std::to_string(burst) + ",\"event\":{\"type\":\"bench\",\"n\":1}}");
    });
    const bool burst_ok = collect(results, *wakeup, burst, burst_phase);
    pusher.join();
    const double cpu_burst = cpu_seconds() - cpu_before;

    // The same count composed by the service up front and written at once: the client
    // alone sets the pace, and the latency is the time each event waited in the backlog.
    Phase bulk_phase;
    std::thread bulk_pusher([&] {
        service.control("POST", "ws/push_many",
                        "{\"count\":" + std::to_string(burst) + ",\"bulk\":true,\"event\":{\"type\":\"bench\",\"n\":1}}");
    });
    const double cpu_before_bulk = cpu_seconds();
    const bool bulk_ok = collect(results, *wakeup, burst, bulk_phase);
    bulk_pusher.join();
    const double cpu_bulk = cpu_seconds() - cpu_before_bulk;

    Phase paced_phase;
    std::thread paced_pusher([&] {
        service.control("POST", "ws/push_many",
                        "{\"count\":" + std::to_string(paced) + ",\"interval_ms\":1,\"event\":{\"type\":\"bench\"}}");
    });
    const bool paced_ok = collect(results, *wakeup, paced, paced_phase);
    paced_pusher.join();

    halvic::retire_realtime_session(context);
    report("burst", burst_phase);
    report("bulk", bulk_phase);
    report("paced", paced_phase);
    std::printf("client CPU during the burst: %.2f s (%.2f us per event)\n", cpu_burst,
                burst_phase.received ? cpu_burst * 1e6 / static_cast<double>(burst_phase.received) : 0.0);
    std::printf("client CPU during the bulk: %.2f s (%.2f us per event)\n", cpu_bulk,
                bulk_phase.received ? cpu_bulk * 1e6 / static_cast<double>(bulk_phase.received) : 0.0);
    if (!burst_ok || !bulk_ok || !paced_ok) {
        std::fprintf(stderr, "not every event arrived\n");
        return 1;
    }
    // The thread notices the new generation within one cycle.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
