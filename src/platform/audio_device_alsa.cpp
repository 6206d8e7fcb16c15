// The audio device layer on ALSA: the "default" PCM in non-blocking mode, hardware
// parameters fixed to the voice format, one period of 640 frames per transfer.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/audio_device.h"

namespace halvic {

namespace {

// ALSA reports configuration and device faults on stderr unless told otherwise; the
// client prints nothing.
void silent_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

void install_silent_error_handler() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(silent_alsa_errors); });
}

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const {
        snd_pcm_drop(pcm);
        snd_pcm_close(pcm);
    }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

// Opens "default" for one direction with the voice format, a period of 640 frames and
// room for `periods` of them. Null on any refusal.
PcmHandle open_default(snd_pcm_stream_t stream, std::size_t periods) {
    install_silent_error_handler();
    snd_pcm_t* raw = nullptr;
    if (snd_pcm_open(&raw, "default", stream, SND_PCM_NONBLOCK) < 0) return nullptr;
    PcmHandle pcm(raw);

    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = kDeviceSampleRate;
    snd_pcm_uframes_t period = kDevicePeriodSamples;
    snd_pcm_uframes_t buffer = kDevicePeriodSamples * periods;
    int dir = 0;
    if (snd_pcm_hw_params_any(pcm.get(), hw) < 0 ||
        snd_pcm_hw_params_set_access(pcm.get(), hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm.get(), hw, SND_PCM_FORMAT_S16_LE) < 0 ||
        snd_pcm_hw_params_set_channels(pcm.get(), hw, 1) < 0 ||
        snd_pcm_hw_params_set_rate(pcm.get(), hw, rate, 0) < 0 ||
        snd_pcm_hw_params_set_period_size_near(pcm.get(), hw, &period, &dir) < 0 ||
        snd_pcm_hw_params_set_buffer_size_near(pcm.get(), hw, &buffer) < 0 ||
        snd_pcm_hw_params(pcm.get(), hw) < 0) {
        return nullptr;
    }

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    // Playback starts with the first period written, as soon as there is something to
    // play; capture is started by hand.
    if (snd_pcm_sw_params_current(pcm.get(), sw) < 0 ||
        snd_pcm_sw_params_set_avail_min(pcm.get(), sw, kDevicePeriodSamples) < 0 ||
        snd_pcm_sw_params_set_start_threshold(pcm.get(), sw, stream == SND_PCM_STREAM_PLAYBACK ? 1 : buffer) < 0 ||
        snd_pcm_sw_params(pcm.get(), sw) < 0) {
        return nullptr;
    }
    if (snd_pcm_prepare(pcm.get()) < 0) return nullptr;
    return pcm;
}

// After an overrun, an underrun or a suspend: back to a usable state, quietly. Capture
// has to be started again.
void recover(snd_pcm_t* pcm, int error, bool capture) {
    if (error == -EAGAIN) return;
    snd_pcm_recover(pcm, error, 1);
    if (capture && snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm);
}

class AlsaInput final : public AudioInput {
public:
    explicit AlsaInput(PcmHandle pcm) : pcm_(std::move(pcm)) { snd_pcm_start(pcm_.get()); }

    bool read_period(std::span<std::int16_t, kDevicePeriodSamples> out) override {
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
        if (avail < 0) {
            recover(pcm_.get(), static_cast<int>(avail), true);
            return false;
        }
        if (static_cast<snd_pcm_uframes_t>(avail) < kDevicePeriodSamples) return false;
        // A source that delivers fewer samples than it reports (a file device at its end)
        // leaves silence, never the caller's previous period.
        std::fill(out.begin(), out.end(), std::int16_t{0});
        std::size_t done = 0;
        while (done < out.size()) {
            const snd_pcm_sframes_t got = snd_pcm_readi(pcm_.get(), out.data() + done, out.size() - done);
            if (got < 0) {
                recover(pcm_.get(), static_cast<int>(got), true);
                return false;
            }
            if (got == 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    PcmHandle pcm_;
};

class AlsaOutput final : public AudioOutput {
public:
    explicit AlsaOutput(PcmHandle pcm) : pcm_(std::move(pcm)) {}

    bool has_room() override {
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
        if (avail < 0) {
            // An underrun while the queue was empty: prepared again, the whole buffer free.
            recover(pcm_.get(), static_cast<int>(avail), false);
            return snd_pcm_avail_update(pcm_.get()) >= static_cast<snd_pcm_sframes_t>(kDevicePeriodSamples);
        }
        return static_cast<snd_pcm_uframes_t>(avail) >= kDevicePeriodSamples;
    }

    void write_period(std::span<const std::int16_t, kDevicePeriodSamples> samples) override {
        std::size_t done = 0;
        for (int attempt = 0; done < samples.size() && attempt < 4; ++attempt) {
            const snd_pcm_sframes_t put = snd_pcm_writei(pcm_.get(), samples.data() + done, samples.size() - done);
            if (put < 0) {
                recover(pcm_.get(), static_cast<int>(put), false);
                continue;
            }
            done += static_cast<std::size_t>(put);
        }
    }

private:
    PcmHandle pcm_;
};

class AlsaDevices final : public AudioDevices {
public:
    std::unique_ptr<AudioInput> open_input(std::size_t periods) override {
        PcmHandle pcm = open_default(SND_PCM_STREAM_CAPTURE, periods);
        if (!pcm) return nullptr;
        return std::make_unique<AlsaInput>(std::move(pcm));
    }
    std::unique_ptr<AudioOutput> open_output(std::size_t periods) override {
        PcmHandle pcm = open_default(SND_PCM_STREAM_PLAYBACK, periods);
        if (!pcm) return nullptr;
        return std::make_unique<AlsaOutput>(std::move(pcm));
    }
};

}  // namespace

std::shared_ptr<AudioDevices> system_audio_devices() {
    static const std::shared_ptr<AudioDevices> devices = std::make_shared<AlsaDevices>();
    return devices;
}

}  // namespace halvic
