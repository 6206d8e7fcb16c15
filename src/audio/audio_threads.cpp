#include "audio/audio_threads.h"

#include <chrono>
#include <cmath>
#include <string_view>
#include <system_error>
#include <thread>

#include "audio/mulaw.h"
#include "platform/base64.h"

namespace halvic {

namespace {

using namespace std::chrono_literals;

constexpr auto kCapturePoll = 8ms;
constexpr auto kPlaybackBusyPoll = 6ms;
constexpr auto kEmptyQueuePoll = 8ms;
// How long a new start waits for the threads of the one before to close their devices.
constexpr auto kPreviousRunWait = 500ms;

// Counts the thread in while it runs; counted out when the body returns.
class ThreadCount {
public:
    explicit ThreadCount(const AudioThreadStart& start) : run_(start.run), live_(start.live_threads) {}
    ~ThreadCount() {
        run_->threads.fetch_sub(1);
        live_->fetch_sub(1);
    }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;

private:
    std::shared_ptr<AudioRun> run_;
    std::shared_ptr<std::atomic<int>> live_;
};

// A stop soon followed by a join: the threads of earlier starts end within one pass;
// the new ones let them close their devices first. False when this start has been
// stopped meanwhile (its threads then open nothing).
bool wait_for_earlier_runs(const AudioThreadStart& start) {
    const auto deadline = std::chrono::steady_clock::now() + kPreviousRunWait;
    while (start.run->go.load() && start.live_threads->load() > start.run->threads.load() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    return start.run->go.load();
}

}  // namespace

bool start_detached_thread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

double encode_frame(std::span<const std::int16_t, kAudioFrameSamples> samples,
                    std::span<std::uint8_t, kAudioFrameSamples> out) {
    // The sum of (sample / 32768)^2 over 640 samples is exact in double precision (each
    // term is a multiple of 2^-30 below 1), so summing the integer squares and scaling
    // once gives the same value, and lets the loop run in vector registers.
    std::int64_t squares = 0;
    for (std::size_t i = 0; i < kAudioFrameSamples; ++i) {
        const std::int16_t sample = samples[i];
        out[i] = mulaw_encode(sample);
        squares += static_cast<std::int64_t>(sample) * sample;
    }
    const double sum = static_cast<double>(squares) / 1073741824.0;  // 2^30 = 32768^2
    return std::sqrt(sum / static_cast<double>(kAudioFrameSamples));
}

SpeakingDetector::Step SpeakingDetector::on_frame(double rms) {
    Step step;
    if (rms > kSpeakingThreshold) {
        hold_ = kSpeakingHoldFrames;
        if (!speaking_) {
            speaking_ = true;
            step.speaking = true;
        }
    } else if (hold_ > 0) {
        --hold_;
    } else if (speaking_) {
        speaking_ = false;
        step.speaking = false;
    }
    step.send = speaking_ || hold_ > 0;
    return step;
}

std::optional<bool> SpeakingDetector::on_muted() { return on_stop(); }

std::optional<bool> SpeakingDetector::on_stop() {
    if (!speaking_) return std::nullopt;
    speaking_ = false;
    return false;
}

void run_capture(AudioThreadStart start, std::shared_ptr<std::atomic<bool>> muted, CaptureCallbacks callbacks) {
    const ThreadCount counted(start);
    if (!wait_for_earlier_runs(start)) return;
    std::unique_ptr<AudioInput> input = start.devices->open_input(kCaptureBuffers);
    if (!input) return;

    SpeakingDetector detector;
    std::array<std::int16_t, kAudioFrameSamples> samples{};
    std::array<std::uint8_t, kAudioFrameSamples> encoded{};
    while (start.run->go.load()) {
        if (!input->read_period(samples)) {
            std::this_thread::sleep_for(kCapturePoll);
            continue;
        }
        if (muted->load()) {
            if (const auto change = detector.on_muted()) callbacks.speaking(*change);
            continue;
        }
        const double rms = encode_frame(samples, encoded);
        const SpeakingDetector::Step step = detector.on_frame(rms);
        if (step.speaking) callbacks.speaking(*step.speaking);
        if (step.send) {
            callbacks.frame(base64_encode(
                std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size())));
        }
    }
    if (const auto change = detector.on_stop()) callbacks.speaking(*change);
}

void run_playback(AudioThreadStart start, std::shared_ptr<PlaybackQueue> queue) {
    const ThreadCount counted(start);
    if (!wait_for_earlier_runs(start)) return;
    std::unique_ptr<AudioOutput> output = start.devices->open_output(kPlaybackBuffers);
    if (!output) return;

    AudioFrame frame{};
    while (start.run->go.load()) {
        if (!output->has_room()) {
            std::this_thread::sleep_for(kPlaybackBusyPoll);
            continue;
        }
        {
            std::unique_lock lock(queue->mutex);
            if (queue->frames.empty()) {
                lock.unlock();
                std::this_thread::sleep_for(kEmptyQueuePoll);
                continue;
            }
            frame = queue->frames.front();
            queue->frames.pop_front();
        }
        output->write_period(frame);
    }
}

bool start_audio_threads(AudioEngine& audio, CaptureCallbacks callbacks) {
    if (audio.run->current) audio.run->current->go.store(false);
    auto run = std::make_shared<AudioRun>();
    audio.run->current = run;
    run->threads.store(2);
    audio.live_threads->fetch_add(2);
    const AudioThreadStart start{audio.devices, run, audio.live_threads};
    // Threads that never ran are counted out here; one that did is stopped by the token.
    const auto refused = [&](int never_ran) {
        run->go.store(false);
        run->threads.fetch_sub(never_ran);
        audio.live_threads->fetch_sub(never_ran);
        return false;
    };
    // Playback first: when the capture thread is refused, the thread already running is
    // one that never sends anything.
    if (!audio.start_thread([start, queue = audio.playback_queue]() mutable {
            run_playback(std::move(start), std::move(queue));
        })) {
        return refused(2);
    }
    if (!audio.start_thread([start, muted = audio.muted, callbacks = std::move(callbacks)]() mutable {
            run_capture(std::move(start), std::move(muted), std::move(callbacks));
        })) {
        return refused(1);
    }
    return true;
}

void stop_audio_threads(AudioEngine& audio) {
    if (audio.run->current) audio.run->current->go.store(false);
}

}  // namespace halvic
