#include "audio/audio_control.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/audio_threads.h"
#include "audio/mulaw.h"
#include "platform/base64.h"

namespace halvic {

namespace {

// Cuts the samples into whole frames, the last one filled up with silence.
std::vector<AudioFrame> into_frames(const std::vector<std::int16_t>& samples) {
    std::vector<AudioFrame> frames;
    for (std::size_t start = 0; start < samples.size(); start += kAudioFrameSamples) {
        AudioFrame frame{};
        const std::size_t count = std::min(kAudioFrameSamples, samples.size() - start);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start), count, frame.begin());
        frames.push_back(frame);
    }
    return frames;
}

}  // namespace

void play_remote_audio(AudioEngine& audio, std::string_view ulaw_base64, std::uint32_t sample_rate) {
    if (audio.deafened->load()) return;
    const auto bytes = base64_decode(ulaw_base64);
    if (!bytes || bytes->empty()) return;

    // Nearest-sample resampling to 16 kHz, without filtering; lengths in 64 bits. A rate of
    // 0 says nothing about the rate and plays as it is. However low the rate, the output
    // is never made beyond the frames the queue keeps (below): the work is the decoding of
    // the text and at most 40 frames.
    const std::uint64_t n = bytes->size();
    const bool resample = sample_rate != 0 && sample_rate != kVoiceSampleRate;
    const float ratio = static_cast<float>(sample_rate) / static_cast<float>(kVoiceSampleRate);
    std::uint64_t out_length = n;
    if (resample) out_length = static_cast<std::uint64_t>(std::max(static_cast<float>(n) / ratio, 1.0f));
    const auto sample_at = [&](std::uint64_t j) {
        std::uint64_t source = j;
        if (resample) source = std::min(static_cast<std::uint64_t>(static_cast<float>(j) * ratio), n - 1);
        return mulaw_decode(static_cast<std::uint8_t>((*bytes)[source]));
    };

    std::lock_guard lock(audio.playback_queue->mutex);
    auto& queue = audio.playback_queue->frames;
    // Pushing the pieces one by one, each after removing the front frame once 40 wait,
    // keeps only the last of them: those alone are made.
    const std::uint64_t pieces = (out_length + kAudioFrameSamples - 1) / kAudioFrameSamples;
    const std::uint64_t waiting = queue.size();
    const std::uint64_t final_length =
        waiting >= kMaxQueuedRemoteFrames ? waiting : std::min<std::uint64_t>(waiting + pieces, kMaxQueuedRemoteFrames);
    const std::uint64_t kept = std::min(pieces, final_length);
    for (std::uint64_t removed = waiting + kept - final_length; removed > 0; --removed) queue.pop_front();
    for (std::uint64_t piece = pieces - kept; piece < pieces; ++piece) {
        AudioFrame frame{};
        const std::uint64_t first = piece * kAudioFrameSamples;
        const std::uint64_t count = std::min<std::uint64_t>(kAudioFrameSamples, out_length - first);
        for (std::uint64_t s = 0; s < count; ++s) frame[s] = sample_at(first + s);
        queue.push_back(frame);
    }
}

void play_cue(AudioEngine& audio, CueTones tones, std::uint32_t duration_ms) {
    if (audio.deafened->load()) return;
    const std::uint32_t n = duration_ms * 16;
    const std::uint32_t half = n / 2;
    constexpr float kTwoPi = 6.2831855f;
    std::vector<std::int16_t> samples(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const float tone = i < half ? tones.first : tones.second;
        // One running phase over both tones: the change of pitch is not a restart.
        const float v = std::sin(tone * kTwoPi * static_cast<float>(i) / 16000.0f);
        const float envelope = (1.0f - static_cast<float>(i) / static_cast<float>(n)) * 0.22f;
        const float level = std::clamp(v * envelope * 32000.0f, -32768.0f, 32767.0f);
        samples[i] = static_cast<std::int16_t>(level);
    }
    const std::vector<AudioFrame> frames = into_frames(samples);
    std::lock_guard lock(audio.playback_queue->mutex);
    for (const AudioFrame& frame : frames) audio.playback_queue->frames.push_back(frame);
}

void set_voice_link_connected(AudioEngine& audio, bool connected) {
    std::lock_guard lock(audio.link->mutex);
    // Back after a loss, the room is joined again (the service forgot it).
    if (connected && !audio.link->connected) ++audio.link->join;
    audio.link->connected = connected;
}

void stop_audio(AudioEngine& audio) {
    audio.running->exchange(false);
    stop_audio_threads(audio);
    {
        std::lock_guard lock(audio.link->mutex);
        audio.link->room.reset();
    }
    std::lock_guard lock(audio.playback_queue->mutex);
    audio.playback_queue->frames.clear();
}

}  // namespace halvic
