// ALSA on file devices for tests: a scratch configuration whose default device is an
// "asym" of "file" plugins over "null", and raw 16-bit samples read from and written to
// files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/scratch_folder.h"

namespace halvic::testing {

using Samples = std::vector<std::int16_t>;

inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline Samples read_samples(const std::filesystem::path& path) {
    const std::string bytes = read_all(path);
    Samples out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                           (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return out;
}

inline void write_samples(const std::filesystem::path& path, const Samples& samples) {
    std::ofstream out(path, std::ios::binary);
    for (const std::int16_t s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        out.put(static_cast<char>(u & 0xFF)).put(static_cast<char>(u >> 8));
    }
}

// ALSA reads its configuration from these files only; pcm.!default is the one device.
class AlsaFiles : public ::testing::Test {
protected:
    void use_config(const std::string& text) {
        config_ = scratch_ / "asound.conf";
        std::ofstream(config_) << text;
        setenv("ALSA_CONFIG_PATH", config_.c_str(), 1);
    }
    void use_file_devices(const std::filesystem::path& microphone, const std::filesystem::path& speaker) {
        use_config("pcm.!default {\n type asym\n"
                   " playback.pcm { type file slave { pcm { type null } } file \"" + speaker.string() +
                   "\" format raw }\n"
                   " capture.pcm { type file slave { pcm { type null } } file \"/dev/null\" infile \"" +
                   microphone.string() + "\" format raw }\n}\n");
    }
    ~AlsaFiles() override { unsetenv("ALSA_CONFIG_PATH"); }

    ScratchFolder scratch_;
    std::filesystem::path config_;
};

}  // namespace halvic::testing
