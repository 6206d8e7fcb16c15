#include "audio/voice_actions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/client_app.h"
#include "audio/mulaw.h"
#include "backend/realtime.h"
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

// Nearest-sample resampling to 16 kHz, without filtering: speech frames are short and
// the service relays what other clients captured at their own rate.
std::vector<std::int16_t> resample_to_16k(const std::vector<std::int16_t>& in, std::uint32_t rate) {
    if (rate == 0 || rate == kVoiceSampleRate) return in;
    const float ratio = static_cast<float>(rate) / static_cast<float>(kVoiceSampleRate);
    const auto out_length = static_cast<std::size_t>(std::max(static_cast<float>(in.size()) / ratio, 1.0f));
    std::vector<std::int16_t> out(out_length);
    for (std::size_t j = 0; j < out_length; ++j) {
        const auto source = static_cast<std::size_t>(static_cast<float>(j) * ratio);
        out[j] = in[std::min(source, in.size() - 1)];
    }
    return out;
}

}  // namespace

json::Value voice_join_message(std::string_view channel_id, bool muted, bool deafened) {
    return json::Value{{"type", "voice_join"},
                       {"channel_id", std::string(channel_id)},
                       {"muted", muted},
                       {"deafened", deafened},
                       {"native_audio", true}};
}

void join_voice(ClientApp& app, std::string channel_id) {
    app.voice_channel_id = channel_id;
    app.incoming_call_id.reset();
    app.audio.muted->store(app.muted);
    app.audio.deafened->store(app.deafened);
    if (!app.audio.running->exchange(true)) {
        std::lock_guard lock(app.audio.playback_queue->mutex);
        app.audio.playback_queue->frames.clear();
        // TODO: start the capture and playback threads once the device layer exists.
    }
    play_cue(app.audio, kJoinCueTones, kJoinCueMs);
    queue_realtime_message(app.jobs, voice_join_message(channel_id, app.muted, app.deafened));
}

void leave_voice(ClientApp& app) {
    if (!app.voice_channel_id) return;
    queue_realtime_message(app.jobs, json::Value{{"type", "voice_leave"}});
    stop_audio(app.audio);
    app.voice_channel_id.reset();
    if (app.view == MainView::Voice) app.view = app.selected_server_id ? MainView::Chat : MainView::Friends;
}

void toggle_mute(ClientApp& app) {
    app.muted = !app.muted;
    app.audio.muted->store(app.muted);
    queue_realtime_message(app.jobs,
                           json::Value{{"type", "voice_state"}, {"muted", app.muted}, {"deafened", app.deafened}});
}

void toggle_deafen(ClientApp& app) {
    if (app.deafened) {
        app.deafened = false;
    } else {
        app.deafened = true;
        app.muted = true;
    }
    app.audio.muted->store(app.muted);
    app.audio.deafened->store(app.deafened);
    queue_realtime_message(app.jobs,
                           json::Value{{"type", "voice_state"}, {"muted", app.muted}, {"deafened", app.deafened}});
}

void play_remote_audio(AudioEngine& audio, std::string_view ulaw_base64, std::uint32_t sample_rate) {
    if (audio.deafened->load()) return;
    const auto bytes = base64_decode(ulaw_base64);
    if (!bytes || bytes->empty()) return;
    std::vector<std::int16_t> samples;
    samples.reserve(bytes->size());
    for (const char byte : *bytes) samples.push_back(mulaw_decode(static_cast<std::uint8_t>(byte)));
    const std::vector<AudioFrame> frames = into_frames(resample_to_16k(samples, sample_rate));

    std::lock_guard lock(audio.playback_queue->mutex);
    auto& queue = audio.playback_queue->frames;
    for (const AudioFrame& frame : frames) {
        if (queue.size() >= kMaxQueuedRemoteFrames) queue.pop_front();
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

void stop_audio(AudioEngine& audio) {
    audio.running->exchange(false);
    std::lock_guard lock(audio.playback_queue->mutex);
    audio.playback_queue->frames.clear();
}

}  // namespace halvic
