// The real ALSA device layer on file devices: nothing opens and nothing is printed
// without a device, and periods go in and out unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <string>
#include <thread>

#include "alsa_files.h"
#include "audio/audio_threads.h"
#include "fake_devices.h"
#include "platform/audio_device.h"

namespace halvic {
namespace {

using namespace std::chrono_literals;
using testing::AlsaFiles;
using testing::read_samples;
using testing::Samples;
using testing::write_samples;

TEST_F(AlsaFiles, WithoutADeviceNothingOpensAndNothingIsPrinted) {
    use_config("");
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(system_audio_devices()->open_input(kCaptureBuffers));
    EXPECT_FALSE(system_audio_devices()->open_output(kPlaybackBuffers));
    AudioEngine audio;
    // Set by hand, since no join does it here. With the flag down the threads could end because of
    // it and not because no device opened.
    audio.running->store(true);
    // Either callback fails the test: a thread without a microphone has nothing to send and no
    // speaking to report.
    start_audio_threads(audio, CaptureCallbacks{[](std::string) { ADD_FAILURE(); }, [](bool) { ADD_FAILURE(); }});
    // Also has to come before the captured output is read, or a thread could still print
    // afterwards.
    EXPECT_TRUE(testing::wait_threads_ended(audio)) << "both threads end at once";
    EXPECT_TRUE(audio.running->load());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(AlsaFiles, PeriodsInAndOut) {
    // Three full periods and 100 samples, so the file ends inside the fourth period.
    Samples microphone(640 * 3 + 100);
    // 37 is odd, so no value repeats within the file even where the cast wraps around; a lost,
    // doubled or shifted sample breaks the comparison.
    for (std::size_t i = 0; i < microphone.size(); ++i) microphone[i] = static_cast<std::int16_t>(i * 37 - 20000);
    write_samples(scratch_ / "in.raw", microphone);
    use_file_devices(scratch_ / "in.raw", scratch_ / "out.raw");

    Samples recorded;
    {
        auto input = system_audio_devices()->open_input(kCaptureBuffers);
        ASSERT_TRUE(input);
        std::array<std::int16_t, 640> period{};
        // read_period returns false while no period is ready, so the loop tries again, for 5 s at
        // most.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (recorded.size() < 640 * 5 && std::chrono::steady_clock::now() < deadline) {
            if (input->read_period(period)) {
                recorded.insert(recorded.end(), period.begin(), period.end());
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
    }
    // ASSERT, because the comparisons below run past the 2020 samples of the file and need all
    // 3200; the last 1180 must be silence.
    ASSERT_GE(recorded.size(), 640u * 5);
    EXPECT_TRUE(std::equal(microphone.begin(), microphone.end(), recorded.begin())) << "the file, period by period";
    EXPECT_TRUE(std::all_of(recorded.begin() + static_cast<std::ptrdiff_t>(microphone.size()), recorded.end(),
                            [](std::int16_t s) { return s == 0; }))
        << "silence after its end";

    {
        // The output is closed at the end of this block, before its file is read.
        auto output = system_audio_devices()->open_output(kPlaybackBuffers);
        ASSERT_TRUE(output);
        for (std::size_t p = 0; p < 3; ++p) {
            // Three periods must fit without any wait between them.
            ASSERT_TRUE(output->has_room());
            output->write_period(std::span<const std::int16_t, 640>(microphone.data() + 640 * p, 640));
        }
    }
    const Samples played = read_samples(scratch_ / "out.raw");
    ASSERT_EQ(played.size(), 640u * 3);
    EXPECT_TRUE(std::equal(played.begin(), played.end(), microphone.begin()));
}

}  // namespace
}  // namespace halvic
