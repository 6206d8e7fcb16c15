// The capture thread's work per 640-sample frame (mu-law encoding plus the rms level, in
// one pass; with the Base64 text as well), and the time the client adds between a frame
// being recorded and its text being written to the WebSocket: the real capture thread on
// a microphone that completes a period every 40 ms, the real send callback and outbox,
// and the real realtime thread on a connection that takes every text at once.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/voice_send.h"
#include "audio/audio_control.h"
#include "audio/audio_threads.h"
#include "backend/job_context.h"
#include "backend/realtime.h"
#include "platform/base64.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 150;  // 6 s of speech

// The sample index runs on from frame to frame (seed 2 starts at t = 1280), so the first sine
// continues without a jump at the frame border. The two amplitudes add up to at most 8500, so the
// cast to 16 bits cannot overflow.
std::array<std::int16_t, 640> speech_like(int seed) {
    std::array<std::int16_t, 640> s{};
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) + seed * 640.0;
        s[i] = static_cast<std::int16_t>(6000 * std::sin(t * 0.07) + 2500 * std::sin(t * 0.31 + seed));
    }
    return s;
}

// Records when each period was complete in the "device"; a period is ready 40 ms after
// the one before.
struct Timeline {
    // Guards both vectors, which the microphone, the transport and main reach from different
    // threads. The start time is read without it and so must be set before capture begins.
    std::mutex mutex;
    Clock::time_point start;
    // Entry i here is paired with entry i of the written times, so both must grow in frame order.
    std::vector<Clock::time_point> recorded;
    std::vector<Clock::time_point> written;
};

class PacedInput final : public halvic::AudioInput {
public:
    explicit PacedInput(Timeline& t) : t_(t) {}
    // Returns false at once, without waiting, both while the period is not yet due and after the
    // last one. Period 0 is due 40 ms after the start, period 149 at 6 s.
    bool read_period(std::span<std::int16_t, 640> out) override {
        const Clock::time_point ready = t_.start + 40ms * (next_ + 1);
        if (next_ >= kFrames || Clock::now() < ready) return false;
        const auto samples = speech_like(next_);
        std::copy(samples.begin(), samples.end(), out.begin());
        std::lock_guard lock(t_.mutex);
        // The due time is stored, not the current time: if the caller asks 3 ms late, those 3 ms
        // count as added delay.
        t_.recorded.push_back(ready);
        ++next_;
        return true;
    }

private:
    Timeline& t_;
    int next_ = 0;
};

class BenchDevices final : public halvic::AudioDevices {
public:
    explicit BenchDevices(Timeline& t) : t_(t) {}
    // The input keeps a reference to the timeline, which must therefore outlive the capture
    // thread.
    std::unique_ptr<halvic::AudioInput> open_input(std::size_t) override { return std::make_unique<PacedInput>(t_); }
    std::unique_ptr<halvic::AudioOutput> open_output(std::size_t) override { return nullptr; }

private:
    Timeline& t_;
};

class InstantTransport final : public halvic::WsTransport {
public:
    explicit InstantTransport(Timeline& t) : t_(t) {}
    halvic::WsConnectResult connect(std::string_view, const std::vector<halvic::WsHeader>&) override {
        return {halvic::WsConnectResult::Kind::Connected, {}};
    }
    bool send_text(std::string_view text) override {
        // Other texts, such as speaking changes, are accepted but not timed, since an extra entry
        // would shift the pairing with the recorded frames.
        if (text.find("\"voice_audio\"") != std::string_view::npos) {
            std::lock_guard lock(t_.mutex);
            t_.written.push_back(Clock::now());
        }
        return true;
    }
    bool send_pong(std::string_view) override { return true; }
    void set_abandon_check(std::function<bool()>) override {}
    halvic::WsReadResult read_one(std::chrono::milliseconds timeout) override {
        std::this_thread::sleep_for(timeout);  // nothing arrives: each read waits its whole time
        return {};
    }
    void drop() override {}

private:
    Timeline& t_;
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main() {
    using namespace halvic;

    // 1. Per-frame work.
    std::vector<std::array<std::int16_t, 640>> frames;
    // Built ahead of the timing, so the cost of the sines stays out of the measured loops.
    for (int i = 0; i < 64; ++i) frames.push_back(speech_like(i));
    std::array<std::uint8_t, 640> encoded{};
    // Collects a value from every measured call and is printed at the end, so the optimizer cannot
    // drop the work as unused.
    double sink = 0;
    const int rounds = 200000;
    double best_encode = 1e9, best_with_text = 1e9;
    for (int trial = 0; trial < 5; ++trial) {
        auto t0 = Clock::now();
        for (int r = 0; r < rounds; ++r) {
            sink += encode_frame(frames[static_cast<std::size_t>(r % 64)], encoded);
            sink += encoded[static_cast<std::size_t>(r % 640)];
        }
        // The fastest of five trials counts, which keeps interruptions by other processes out of
        // the figure.
        best_encode = std::min(best_encode, micros(Clock::now() - t0) / rounds);
        t0 = Clock::now();
        for (int r = 0; r < rounds / 4; ++r) {
            sink += encode_frame(frames[static_cast<std::size_t>(r % 64)], encoded);
            sink += static_cast<double>(
                base64_encode(std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size())).size());
        }
        best_with_text = std::min(best_with_text, micros(Clock::now() - t0) / (rounds / 4));
    }
    std::printf("encode + rms per 640-sample frame:    %7.3f us (target: under 2 us)\n", best_encode);
    std::printf("  with the Base64 text:               %7.3f us\n", best_with_text);

    // 2. Recorded to written.
    Timeline timeline;
    auto [context, results] = make_job_context(ServiceConfig{"https://127.0.0.1:9"});
    RealtimeEnvironment environment;
    environment.make_transport = [&timeline] { return std::make_unique<InstantTransport>(timeline); };
    start_realtime_session(context, "bench-token", environment);

    AudioEngine audio;
    audio.devices = std::make_shared<BenchDevices>(timeline);
    // The transport never delivers a text, so the connected state and the room are set by hand
    // before capture starts.
    set_voice_link_connected(audio, true);
    {
        std::lock_guard lock(audio.link->mutex);
        audio.link->room = "c-bench";
    }
    // Both callbacks hold a shared pointer to this context, so it lives as long as either of them.
    auto send_context = std::make_shared<VoiceSendContext>();
    send_context->jobs = context;
    send_context->link = audio.link;
    audio.running->store(true);
    // Must precede the start of the threads: with the default time point every period would
    // already be due and the frames would come without pacing.
    timeline.start = Clock::now();
    start_audio_threads(audio, CaptureCallbacks{
                                   [send_context](std::string f) { send_voice_audio(*send_context, std::move(f)); },
                                   [send_context](bool s) { send_speaking(*send_context, s); },
                               });
    // 150 periods of 40 ms plus 2 s gives 8 s, after which the wait ends even if frames are
    // missing.
    const auto deadline = Clock::now() + 40ms * kFrames + 2s;
    while (Clock::now() < deadline) {
        {
            std::lock_guard lock(timeline.mutex);
            if (timeline.written.size() >= static_cast<std::size_t>(kFrames)) break;
        }
        (void)results.drain();
        std::this_thread::sleep_for(5ms);
    }
    stop_audio(audio);
    retire_realtime_session(context);
    std::this_thread::sleep_for(100ms);

    std::lock_guard lock(timeline.mutex);
    // A frame recorded but not yet written at the end is left out. The pairing by index holds as
    // long as each frame gives one text, in order.
    const std::size_t n = std::min(timeline.recorded.size(), timeline.written.size());
    // Without a frame, the median and maximum below would read from an empty vector.
    if (n == 0) {
        std::fprintf(stderr, "no frame was written\n");
        return 1;
    }
    std::vector<double> ms;
    for (std::size_t i = 0; i < n; ++i) ms.push_back(micros(timeline.written[i] - timeline.recorded[i]) / 1000.0);
    std::sort(ms.begin(), ms.end());
    double mean = 0;
    for (const double m : ms) mean += m / static_cast<double>(n);
    // The median is the upper middle value: with 150 frames, index 75 of the sorted delays.
    std::printf("recorded to written, %zu frames:      mean %.1f ms, median %.1f ms, max %.1f ms "
                "(target: under 80 ms added)\n",
                n, mean, ms[n / 2], ms.back());
    std::printf("(checksum %.0f)\n", sink);
    // The targets are only printed; missing them does not change the exit code.
    return 0;
}
