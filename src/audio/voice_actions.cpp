#include "audio/voice_actions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/actions.h"
#include "app/client_app.h"
#include "audio/audio_threads.h"
#include "audio/mulaw.h"
#include "backend/realtime.h"
#include "platform/base64.h"

namespace halvic {

namespace {

// Cuts the samples into whole frames, the last one filled up with silence.
std::vector<AudioFrame> into_frames(const std::vector<std::int16_t>& samples) {
    std::vector<AudioFrame> frames;
    for (std::size_t start = 0; start < samples.size(); start += kAudioFrameSamples) {
        // The frame starts zeroed, so samples past the copied count are silence: the 2880 samples
        // of a 180 ms cue fill four frames and half of a fifth.
        AudioFrame frame{};
        const std::size_t count = std::min(kAudioFrameSamples, samples.size() - start);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start), count, frame.begin());
        frames.push_back(frame);
    }
    return frames;
}

void set_link_room(AudioEngine& audio, std::optional<std::string> room) {
    std::lock_guard lock(audio.link->mutex);
    audio.link->room = std::move(room);
}

}  // namespace

json::Value voice_join_message(std::string_view channel_id, bool muted, bool deafened) {
    return json::Value{{"type", "voice_join"},
                       {"channel_id", std::string(channel_id)},
                       {"muted", muted},
                       {"deafened", deafened},
                       {"native_audio", true}};
}

json::Value voice_leave_message() { return json::Value{{"type", "voice_leave"}}; }

json::Value voice_flags_message(bool muted, bool deafened) {
    return json::Value{{"type", "voice_state"}, {"muted", muted}, {"deafened", deafened}};
}

json::Value voice_speaking_message(bool speaking) {
    return json::Value{{"type", "voice_state"}, {"speaking", speaking}};
}

json::Value voice_audio_message(std::string_view channel_id, std::string ulaw_base64) {
    return json::Value{{"type", "voice_audio"},
                       {"channel_id", std::string(channel_id)},
                       {"sr", kVoiceSampleRate},
                       {"ulaw", std::move(ulaw_base64)}};
}

json::Value voice_cue_message() { return json::Value{{"type", "voice_cue"}, {"cue", "Ping"}}; }

void join_voice(ClientApp& app, std::string channel_id) {
    app.audio.muted->store(app.muted);
    app.audio.deafened->store(app.deafened);
    if (!app.audio.running->exchange(true)) {
        {
            std::lock_guard lock(app.audio.playback_queue->mutex);
            app.audio.playback_queue->frames.clear();
        }
        auto context = std::make_shared<VoiceSendContext>();
        context->jobs = app.jobs;
        context->link = app.audio.link;
        CaptureCallbacks callbacks{
            [context](std::string frame) { send_voice_audio(*context, std::move(frame)); },
            [context](bool speaking) { send_speaking(*context, speaking); },
        };
        if (!start_audio_threads(app.audio, std::move(callbacks))) {
            // Not entered; with the flag clear again, the next join tries anew.
            app.audio.running->store(false);
            show_toast(app, std::string(kAudioStartFailedText));
            return;
        }
    }
    app.voice_channel_id = channel_id;
    app.incoming_call_id.reset();
    play_cue(app.audio, kJoinCueTones, kJoinCueMs);
    // The capture thread hands over each frame under the link's lock: with the join queued
    // under it too, everything captured for this room follows its "voice_join", also when
    // threads started for another room go on.
    std::lock_guard lock(app.audio.link->mutex);
    queue_realtime_message(app.jobs, voice_join_message(channel_id, app.muted, app.deafened));
    app.audio.link->room = std::move(channel_id);
    ++app.audio.link->join;
}

void leave_voice(ClientApp& app) {
    if (!app.voice_channel_id) return;
    // No captured frame is queued after the leave.
    set_link_room(app.audio, std::nullopt);
    queue_realtime_message(app.jobs, voice_leave_message());
    stop_audio(app.audio);
    app.voice_channel_id.reset();
    // The voice view has no joined room to show any more; a user on another view stays there.
    if (app.view == MainView::Voice) app.view = app.selected_server_id ? MainView::Chat : MainView::Friends;
}

void toggle_mute(ClientApp& app) {
    app.muted = !app.muted;
    app.audio.muted->store(app.muted);
    queue_realtime_message(app.jobs, voice_flags_message(app.muted, app.deafened));
}

void toggle_deafen(ClientApp& app) {
    if (app.deafened) {
        app.deafened = false;
    } else {
        app.deafened = true;
        app.muted = true;
    }
    app.audio.muted->store(app.muted);
    // Frames already queued still play out; the flag is checked only when sound is about to be
    // queued.
    app.audio.deafened->store(app.deafened);
    queue_realtime_message(app.jobs, voice_flags_message(app.muted, app.deafened));
}

void set_voice_link_connected(AudioEngine& audio, bool connected) {
    std::lock_guard lock(audio.link->mutex);
    // Back after a loss, the room is joined again (the service forgot it).
    if (connected && !audio.link->connected) ++audio.link->join;
    audio.link->connected = connected;
}

void send_voice_audio(VoiceSendContext& context, std::string ulaw_base64) {
    // The link stays locked while the frame is handed over, so a room left on the GUI
    // thread gets no frame after its "voice_leave".
    std::lock_guard lock(context.link->mutex);
    if (!context.link->connected || !context.link->room) {
        context.told_join.reset();
        return;
    }
    if (context.speaking && context.told_join != context.link->join) {
        queue_realtime_message(context.jobs, voice_speaking_message(true));
        context.told_join = context.link->join;
    }
    queue_realtime_message(context.jobs, voice_audio_message(*context.link->room, std::move(ulaw_base64)));
}

void send_speaking(VoiceSendContext& context, bool speaking) {
    context.speaking = speaking;
    std::lock_guard lock(context.link->mutex);
    if (!context.link->connected) {
        context.told_join.reset();
        return;
    }
    if (speaking) {
        // Outside a room (a start not yet joined) nobody hears it; the first frame in a
        // room announces it there.
        if (!context.link->room) return;
        queue_realtime_message(context.jobs, voice_speaking_message(true));
        context.told_join = context.link->join;
        return;
    }
    // Only where it was heard starting, also just after a leave.
    if (!context.told_join) return;
    queue_realtime_message(context.jobs, voice_speaking_message(false));
    context.told_join.reset();
}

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
        // The level falls in a straight line from 0.22 towards 0, so the loudest sample stays
        // below 0.22 * 32000 = 7040.
        const float envelope = (1.0f - static_cast<float>(i) / static_cast<float>(n)) * 0.22f;
        const float level = std::clamp(v * envelope * 32000.0f, -32768.0f, 32767.0f);
        samples[i] = static_cast<std::int16_t>(level);
    }
    const std::vector<AudioFrame> frames = into_frames(samples);
    std::lock_guard lock(audio.playback_queue->mutex);
    for (const AudioFrame& frame : frames) audio.playback_queue->frames.push_back(frame);
}

void stop_audio(AudioEngine& audio) {
    // Cleared so that the next join starts new threads. The old ones are not waited for here; each
    // ends when it next checks its stop token.
    audio.running->exchange(false);
    stop_audio_threads(audio);
    set_link_room(audio, std::nullopt);
    std::lock_guard lock(audio.playback_queue->mutex);
    audio.playback_queue->frames.clear();
}

}  // namespace halvic
