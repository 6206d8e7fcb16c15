// The GUI thread's side of the playback queue: received frames (decoding, resampling,
// the rate table, the bound of 40 frames and the work it bounds), the three cues and
// stopping.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "audio/audio_control.h"
#include "audio/mulaw.h"
#include "platform/base64.h"
#include "playback_samples.h"

namespace halvic {
namespace {

using testing::counting_bytes;
using testing::queued_frames;
using testing::queued_samples;

// Feeds received audio and cues into an AudioEngine from the test's own thread and reads the
// outcome back from its playback queue. Payloads mostly come from counting_bytes, where byte i
// holds i % 251, so decoded(i) is the sample that input index i must give: index 640 holds code
// 138. A comparison with decoded therefore checks both the value and which input sample the
// resampler picked. Where the source does not matter, the payload is one constant code, 0x20,
// which tells old frames from counted ones.
std::int16_t decoded(std::size_t i) { return mulaw_decode(static_cast<std::uint8_t>(i % 251)); }

TEST(PlayRemoteAudio, Resampling) {
    struct Case {
        const char* name;
        std::size_t bytes;
        std::uint32_t rate;
        std::size_t frames;
        std::vector<std::size_t> source_of;  // the input index of output samples 0, 1, 2, ...
    };
    // Output sample j comes from input index j * rate / 16000, rounded down, with no
    // interpolation. At 22050 Hz, j = 3 gives 66150 / 16000 = 4.13, so index 4 follows index 2 and
    // index 3 is skipped. The length scales the other way: 882 bytes become 882 * 16000 / 22050 =
    // 640 samples, one full frame.
    const Case cases[] = {
        {"8 kHz: each sample twice", 320, 8000, 1, {0, 0, 1, 1, 2, 2}},
        {"48 kHz: every third", 1920, 48000, 1, {0, 3, 6, 9}},
        {"16 kHz: as it is", 640, 16000, 1, {0, 1, 2, 3}},
        {"22.05 kHz", 882, 22050, 1, {0, 1, 2, 4, 5, 6, 8}},
        {"641 samples: two frames", 641, 16000, 2, {0, 1}},
        {"one sample at 48 kHz: at least one", 1, 48000, 1, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioEngine audio;
        play_remote_audio(audio, base64_encode(counting_bytes(c.bytes)), c.rate);
        // A wrong frame count ends the test here, because the indexing below has no bounds check.
        ASSERT_EQ(queued_frames(audio), c.frames);
        const auto samples = queued_samples(audio);
        for (std::size_t j = 0; j < c.source_of.size(); ++j) EXPECT_EQ(samples[j], decoded(c.source_of[j])) << j;
    }
    // The same input as the fifth case, which has already shown two frames, so index 640, the
    // first sample of the second frame, exists.
    AudioEngine audio;
    play_remote_audio(audio, base64_encode(counting_bytes(641)), 16000);
    const auto samples = queued_samples(audio);
    EXPECT_EQ(samples[640], decoded(640));
    EXPECT_TRUE(std::all_of(samples.begin() + 641, samples.end(), [](std::int16_t s) { return s == 0; }))
        << "the second frame: one sample and 639 zeros";
}

TEST(PlayRemoteAudio, EveryRateButZeroAndSixteenKilohertzIsResampled) {
    struct Case {
        std::uint32_t rate;
        std::size_t frames;                                     // queued for 640 samples
        std::vector<std::pair<std::size_t, std::size_t>> from;  // queued sample -> input sample
        std::size_t made;                                       // samples in the last frame
    };
    constexpr std::uint32_t kMaxRate = std::numeric_limits<std::uint32_t>::max();
    // The length is 640 * 16000 / rate rounded down, but at least 1; rate 0 is taken as 16 kHz.
    // 7999 Hz gives 1280.16, so exactly two frames, and differs from 8000 Hz at sample 2: 2 * 7999
    // / 16000 is still below 1. At 1 Hz the kept part starts at sample 10,240,000 - 25,600 =
    // 10,214,400, input index 638; 9600 samples later, 10,224,000 / 16000 is exactly 639.
    const Case cases[] = {
        {0, 1, {{0, 0}, {1, 1}, {639, 639}}, 640},
        // 10,240,000 samples (16,000 frames) at 1 Hz: only the last 40 are made.
        {1, 40, {{0, 638}, {9599, 638}, {9600, 639}, {40 * 640 - 1, 639}}, 640},
        {7999, 2, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {1279, 639}}, 640},
        {8000, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {1279, 639}}, 640},
        {16000, 1, {{0, 0}, {1, 1}, {639, 639}}, 640},
        {48000, 1, {{0, 0}, {1, 3}, {212, 636}}, 213},
        {48001, 1, {{0, 0}, {1, 3}, {212, 636}}, 213},
        {kMaxRate, 1, {{0, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        AudioEngine audio;
        play_remote_audio(audio, base64_encode(counting_bytes(640)), c.rate);
        ASSERT_EQ(queued_frames(audio), c.frames);
        const auto samples = queued_samples(audio);
        for (const auto& [at, source] : c.from) EXPECT_EQ(samples[at], decoded(source)) << at;
        // For 213 samples the last 427 must be zero; with made at 640 the range is empty and the
        // check passes by itself.
        EXPECT_TRUE(std::all_of(samples.end() - static_cast<std::ptrdiff_t>(640 - c.made), samples.end(),
                                [](std::int16_t s) { return s == 0; }))
            << "the last frame filled up with silence";
    }
}

// CPU time of the calling thread: what the GUI thread would spend, whatever else runs.
std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(PlayRemoteAudio, NoRateMakesMoreThanTheQueueKeeps) {
    // 1 MB of mu-law (the realtime connection takes texts up to 16 MiB) at 1 Hz stands for
    // 16 billion samples; at any rate only the 40 frames that stay are made.
    const std::string ulaw = base64_encode(counting_bytes(1'000'000));
    for (const std::uint32_t rate : {0u, 1u, 2u, 7999u, 8000u, 16000u, 48000u, 48001u, 100'000u,
                                     std::numeric_limits<std::uint32_t>::max()}) {
        SCOPED_TRACE(rate);
        AudioEngine audio;
        const auto before = thread_cpu_time();
        play_remote_audio(audio, ulaw, rate);
        const auto spent = thread_cpu_time() - before;
        // The highest rate leaves 16,000,000,000 / 4,294,967,295 = 3 samples, one frame. The next
        // lower one, 100,000 Hz, still gives 160,000 samples or 250 frames, so the bound applies
        // there and at each slower rate.
        EXPECT_EQ(queued_frames(audio), rate == std::numeric_limits<std::uint32_t>::max() ? 1u : kMaxQueuedRemoteFrames);
        EXPECT_LT(spent, std::chrono::milliseconds(500)) << "decoding and 40 frames, not the resampled length";
    }
}

TEST(PlayRemoteAudio, TheQueueHoldsFortyReceivedFrames) {
    AudioEngine audio;
    for (int i = 0; i < 39; ++i) play_remote_audio(audio, base64_encode(std::string(640, '\x20')), 16000);
    ASSERT_EQ(queued_frames(audio), 39u);
    // Three frames: the first fills the queue to 40, each further one replaces the oldest.
    play_remote_audio(audio, base64_encode(counting_bytes(3 * 640)), 16000);
    ASSERT_EQ(queued_frames(audio), 40u);
    // 39 + 3 = 42 frames, so the two oldest go: indexes 0 to 36 are old and 37 to 39 hold the new
    // payload.
    auto samples = queued_samples(audio);
    EXPECT_EQ(samples[36 * 640], mulaw_decode(0x20)) << "37 old frames stay";
    EXPECT_EQ(samples[37 * 640], decoded(0));
    EXPECT_EQ(samples[39 * 640 + 639], decoded(3 * 640 - 1));

    // A long payload makes only the frames that stay: the last 40.
    stop_audio(audio);
    const std::size_t n = 4'000'000;  // 250 s at 8 kHz
    // The arguments are evaluated after this point, so the time includes building and encoding the
    // payload.
    const auto start = std::chrono::steady_clock::now();
    play_remote_audio(audio, base64_encode(counting_bytes(n)), 8000);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(queued_frames(audio), 40u);
    samples = queued_samples(audio);
    EXPECT_EQ(samples.back(), decoded(n - 1));
    // At 8 kHz each input sample is used twice: of 8,000,000 output samples the last 25,600 stay,
    // and the first of them, 7,974,400, comes from input 3,987,200.
    EXPECT_EQ(samples.front(), decoded((2 * n - 40 * 640) / 2));
    EXPECT_LT(took, std::chrono::seconds(2)) << "decoding only, no 8 million samples";

    // Cues go beyond the bound; received frames then keep the length.
    stop_audio(audio);
    for (int i = 0; i < 40; ++i) play_remote_audio(audio, base64_encode(std::string(640, '\x20')), 16000);
    // The call cue adds 7 frames to the 40 without pushing any out. The two received frames after
    // it each replace the oldest one, so the length stays 47 and the last frame starts with input
    // sample 640.
    play_cue(audio, kCallCueTones, kCallCueMs);
    ASSERT_EQ(queued_frames(audio), 47u);
    play_remote_audio(audio, base64_encode(counting_bytes(2 * 640)), 16000);
    EXPECT_EQ(queued_frames(audio), 47u);
    samples = queued_samples(audio);
    EXPECT_EQ(samples[46 * 640], decoded(640));

    play_remote_audio(audio, "AAA", 16000);
    // One output byte leaves the low four bits of the second character unused; B stands for 1, so
    // they are not zero.
    play_remote_audio(audio, "AB==", 16000);
    play_remote_audio(audio, "", 16000);
    EXPECT_EQ(queued_frames(audio), 47u) << "bad Base64, set trailing bits and empty payloads are dropped";
}

// Zero crossings of a piece of samples, as a frequency.
double crossing_frequency(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    // A sine crosses zero twice per period, hence the half: 100 crossings in 1600 samples, a tenth
    // of a second, are 500 Hz. Zero counts as positive, and the range must not be empty.
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    }
    return crossings / 2.0 / (static_cast<double>(to - from) / 16000.0);
}

TEST(PlayCue, LengthsLevelsAndFrequencies) {
    struct Case {
        const char* name;
        CueTones tones;
        std::uint32_t ms;
        std::size_t samples, frames;
    };
    // 2880 samples fill four and a half frames, so 320 zeros follow; 3200 and 4480 fill 5 and 7
    // frames exactly and leave no silence to check.
    const Case cases[] = {
        {"join", kJoinCueTones, kJoinCueMs, 2880, 5},
        {"signal", kSignalCueTones, kSignalCueMs, 3200, 5},
        {"call", kCallCueTones, kCallCueMs, 4480, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioEngine audio;
        play_cue(audio, c.tones, c.ms);
        ASSERT_EQ(queued_frames(audio), c.frames);
        const auto s = queued_samples(audio);
        EXPECT_TRUE(std::all_of(s.begin() + static_cast<std::ptrdiff_t>(c.samples), s.end(),
                                [](std::int16_t v) { return v == 0; }))
            << "filled up with silence";
        EXPECT_NE(s[c.samples - 40], 0);
        // The tones change at the middle. One crossing more or less over the join cue's first 1440
        // samples moves the result by about 5.6 Hz, which the two percent must absorb.
        const std::size_t half = c.samples / 2;
        EXPECT_NEAR(crossing_frequency(s, 0, half), c.tones.first, c.tones.first * 0.02);
        EXPECT_NEAR(crossing_frequency(s, half, c.samples - 16), c.tones.second, c.tones.second * 0.02);
        const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
        EXPECT_LE(std::max(-static_cast<int>(*lo), static_cast<int>(*hi)), 7040);
        EXPECT_GT(*hi, 6900) << "the peak near the start";
        // The level falls: the last tenth is quieter than the first.
        const auto peak_in = [&](std::size_t from, std::size_t to) {
            int peak = 0;
            for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
            return peak;
        };
        // Quieter means less than a fifth of the peak; for the join cue, samples 2592 to 2879
        // against 0 to 287.
        EXPECT_LT(peak_in(c.samples * 9 / 10, c.samples), peak_in(0, c.samples / 10) / 5);
    }
}

TEST(PlayCue, DeafenedQueuesNothingButKeepsWhatWaits) {
    AudioEngine audio;
    play_remote_audio(audio, base64_encode(std::string(640, '\x20')), 16000);
    // Set while one frame already waits: the cue and the frame sent next are both dropped, and the
    // count stays at 1.
    audio.deafened->store(true);
    play_cue(audio, kSignalCueTones, kSignalCueMs);
    play_remote_audio(audio, base64_encode(std::string(640, '\x20')), 16000);
    EXPECT_EQ(queued_frames(audio), 1u);
    audio.deafened->store(false);
    stop_audio(audio);
    EXPECT_EQ(queued_frames(audio), 0u);
    stop_audio(audio);
    EXPECT_FALSE(audio.running->load()) << "an empty queue: only the flag";
}

}  // namespace
}  // namespace halvic
