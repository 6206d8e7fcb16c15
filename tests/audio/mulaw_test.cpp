// G.711 mu-law against an outside reference: sox's decoder on all 256 codes and its
// encoder on every multiple of 4 (sox encodes from 14 bits, so only those are exact).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/mulaw.h"
#include "platform/scratch_folder.h"

namespace halvic {
namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_all(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs sox on fixed arguments and fixed paths of the test's own folder.
void sox(const std::string& args) { ASSERT_EQ(std::system(("sox " + args + " 2>&1").c_str()), 0) << args; }

class MuLawReference : public ::testing::Test {
protected:
    testing::ScratchFolder scratch_;
};

TEST_F(MuLawReference, DecodingMatchesSoxOnAllCodes) {
    const auto in = scratch_ / "codes.raw";
    const auto out = scratch_ / "decoded.raw";
    std::string codes;
    for (int c = 0; c < 256; ++c) codes.push_back(static_cast<char>(c));
    write_all(in, codes);
    sox("-t raw -e mu-law -b 8 -r 16000 -c 1 '" + in.string() + "' -t raw -e signed -b 16 '" + out.string() + "'");
    const std::string pcm = read_all(out);
    ASSERT_EQ(pcm.size(), 512u);
    for (int c = 0; c < 256; ++c) {
        const auto lo = static_cast<std::uint8_t>(pcm[static_cast<std::size_t>(2 * c)]);
        const auto hi = static_cast<std::uint8_t>(pcm[static_cast<std::size_t>(2 * c + 1)]);
        const auto reference = static_cast<std::int16_t>(lo | (hi << 8));
        EXPECT_EQ(mulaw_decode(static_cast<std::uint8_t>(c)), reference) << "code " << c;
    }
    EXPECT_EQ(mulaw_decode(0xFF), 0);
    EXPECT_EQ(mulaw_decode(0x7F), 0);
    EXPECT_EQ(mulaw_decode(0x00), -32124);
    EXPECT_EQ(mulaw_decode(0x80), 32124);
}

TEST_F(MuLawReference, EncodingMatchesSoxOnEveryMultipleOfFour) {
    const auto in = scratch_ / "linear.raw";
    const auto out = scratch_ / "encoded.raw";
    std::string pcm;
    std::vector<std::int16_t> samples;
    for (int s = -32768; s < 32768; s += 4) {
        samples.push_back(static_cast<std::int16_t>(s));
        const auto u = static_cast<std::uint16_t>(s);
        pcm.push_back(static_cast<char>(u & 0xFF));
        pcm.push_back(static_cast<char>(u >> 8));
    }
    write_all(in, pcm);
    // -D: no dither, so the reference is sox's plain encoder.
    sox("-D -t raw -e signed -b 16 -r 16000 -c 1 '" + in.string() + "' -t raw -e mu-law -b 8 '" + out.string() + "'");
    const std::string codes = read_all(out);
    ASSERT_EQ(codes.size(), samples.size());
    int differing = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (mulaw_encode(samples[i]) != static_cast<std::uint8_t>(codes[i])) {
            if (++differing < 10) ADD_FAILURE() << "sample " << samples[i];
        }
    }
    EXPECT_EQ(differing, 0);
    // The Part's own points: clipping at 32635, -32768 as 32768, no zero-code trap.
    EXPECT_EQ(mulaw_encode(32767), mulaw_encode(32635));
    EXPECT_EQ(mulaw_encode(-32768), 0x00) << "the all-zero code is sent as it is";
    EXPECT_EQ(mulaw_encode(0), 0xFF);
    EXPECT_EQ(mulaw_encode(-1), 0x7F);
}

}  // namespace
}  // namespace halvic
