// The capture thread's per-frame work: the speaking decision at its threshold and the
// encoding of one frame with its level.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "audio/audio_threads.h"
#include "audio/mulaw.h"
#include "fake_devices.h"

namespace halvic {
namespace {

using testing::level_period;
using testing::Period;

const Period kLoud = level_period(1000);   // rms 0.0305

TEST(SpeakingDetector, ThresholdIsStrict) {
    SpeakingDetector at;
    EXPECT_FALSE(at.on_frame(kSpeakingThreshold).speaking) << "exactly 0.014 is quiet";
    EXPECT_FALSE(at.on_frame(kSpeakingThreshold).send);
    SpeakingDetector above;
    // nextafter gives the smallest double above the threshold, so the two detectors together pin
    // the comparison to greater-than.
    const auto step = above.on_frame(std::nextafter(kSpeakingThreshold, 1.0));
    EXPECT_EQ(step.speaking, true);
    EXPECT_TRUE(step.send);
}

TEST(EncodeFrame, LevelAndBytesInOnePass) {
    Period samples = level_period(1000);
    // The lowest sample is the edge case, as its magnitude does not fit in 16 bits. Scaled by
    // 32768 it counts as 1.0, so the mean square is (639 * 0.000931 + 1) / 640 and the level about
    // 0.0499.
    samples[0] = -32768;
    std::array<std::uint8_t, kAudioFrameSamples> out{};
    const double rms = encode_frame(samples, out);
    const double expected = std::sqrt((639.0 * (1000.0 / 32768) * (1000.0 / 32768) + 1.0) / 640.0);
    EXPECT_DOUBLE_EQ(rms, expected);
    EXPECT_EQ(out[0], mulaw_encode(-32768));
    EXPECT_EQ(out[639], mulaw_encode(1000));
}

}  // namespace
}  // namespace halvic
