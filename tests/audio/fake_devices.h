// Audio devices for tests: a microphone that hands out the periods a test gives it and
// an output that records what it is given, with counts of how often each is open.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "platform/audio_device.h"

namespace halvic::testing {

using Period = std::array<std::int16_t, kDevicePeriodSamples>;

// A period of one constant sample value (rms = |value| / 32768).
inline Period level_period(std::int16_t value) {
    Period p;
    p.fill(value);
    return p;
}

class FakeDevices final : public AudioDevices {
public:
    std::unique_ptr<AudioInput> open_input(std::size_t) override;
    std::unique_ptr<AudioOutput> open_output(std::size_t) override;

    // Periods for the microphone, delivered one per read.
    void record(std::vector<Period> periods) {
        std::lock_guard lock(mutex_);
        for (const Period& p : periods) pending_.push_back(p);
    }
    // Waits until every period given has been read and the capture thread has come back
    // for more (so the last one has been handled). False after 5 s.
    bool wait_consumed() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        const std::uint64_t seen = empty_polls_.load();
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex_);
                if (pending_.empty() && empty_polls_.load() > seen + 1) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // A microphone that never runs dry: once the given periods are read, every read
    // delivers this one at once.
    void keep_recording(const Period& period) {
        std::lock_guard lock(mutex_);
        steady_ = period;
    }
    std::vector<Period> played() {
        std::lock_guard lock(mutex_);
        return played_;
    }

    bool fail_input = false;
    bool fail_output = false;
    std::atomic<int> inputs_open{0};
    std::atomic<int> outputs_open{0};
    std::atomic<int> most_inputs_open{0};
    std::atomic<int> most_outputs_open{0};
    std::atomic<int> input_opens{0};

private:
    friend class FakeInput;
    friend class FakeOutput;
    std::mutex mutex_;
    std::deque<Period> pending_;
    std::optional<Period> steady_;
    std::vector<Period> played_;
    std::atomic<std::uint64_t> empty_polls_{0};
};

class FakeInput final : public AudioInput {
public:
    explicit FakeInput(FakeDevices& d) : d_(d) {
        const int now = ++d_.inputs_open;
        int most = d_.most_inputs_open.load();
        while (now > most && !d_.most_inputs_open.compare_exchange_weak(most, now)) {
        }
    }
    ~FakeInput() override {
        // Closing takes a moment, as a real device does.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --d_.inputs_open;
    }
    bool read_period(std::span<std::int16_t, kDevicePeriodSamples> out) override {
        std::lock_guard lock(d_.mutex_);
        if (d_.pending_.empty() && d_.steady_) {
            std::copy(d_.steady_->begin(), d_.steady_->end(), out.begin());
            return true;
        }
        if (d_.pending_.empty()) {
            ++d_.empty_polls_;
            return false;
        }
        std::copy(d_.pending_.front().begin(), d_.pending_.front().end(), out.begin());
        d_.pending_.pop_front();
        return true;
    }

private:
    FakeDevices& d_;
};

class FakeOutput final : public AudioOutput {
public:
    explicit FakeOutput(FakeDevices& d) : d_(d) {
        const int now = ++d_.outputs_open;
        int most = d_.most_outputs_open.load();
        while (now > most && !d_.most_outputs_open.compare_exchange_weak(most, now)) {
        }
    }
    ~FakeOutput() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --d_.outputs_open;
    }
    bool has_room() override { return true; }
    void write_period(std::span<const std::int16_t, kDevicePeriodSamples> samples) override {
        std::lock_guard lock(d_.mutex_);
        Period p;
        std::copy(samples.begin(), samples.end(), p.begin());
        d_.played_.push_back(p);
    }

private:
    FakeDevices& d_;
};

inline std::unique_ptr<AudioInput> FakeDevices::open_input(std::size_t) {
    ++input_opens;
    if (fail_input) return nullptr;
    return std::make_unique<FakeInput>(*this);
}
inline std::unique_ptr<AudioOutput> FakeDevices::open_output(std::size_t) {
    if (fail_output) return nullptr;
    return std::make_unique<FakeOutput>(*this);
}

// Waits until no audio thread of the engine is left. False after 5 s.
inline bool wait_threads_ended(const AudioEngine& audio, int remaining = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (audio.live_threads->load() > remaining) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Polls until the condition holds; false after 5 s.
inline bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace halvic::testing
