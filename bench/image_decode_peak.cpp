// Peak memory and time of decoding a large image and reducing it to 960 x 960: the
// reduction while decoding (decode_image_to_fit) against the whole-image path it
// replaced (every pixel decoded into a full-size canvas, libpng's simplified reader for
// PNG, then the float reduction of the canvas). Each image declares 11585 x 11585 pixels,
// just within the 512 MiB limit, in few bytes: a PNG of one palette colour (about 130 KB),
// a JPEG, a GIF, a lossy WebP without and with alpha, and a lossless WebP.
//
//   image_decode_peak [RUNS] [FORMAT...]     (RUNS default 3; formats png jpeg gif webp webp-alpha
//                                             webp-lossless)
//
// The two paths run one after the other in each round (interleaved); for each, the median
// over the rounds of the peak resident memory the decode adds and of its time, and the
// ratio of the new figure to the old. Target: the PNG's peak rises by at most 64 MB.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/image_decode.h"
#include "platform/image_reference.h"
#include "platform/image_samples.h"
#include "support/peak_memory.h"

namespace {

using halvic::DecodedImage;

constexpr std::uint32_t kSide = 11585;

struct Image {
    const char* format;
    std::function<std::string()> make;
    bool png = false;
};

std::string flat_png() {
    halvic::testing::PngLayout layout{kSide, kSide, PNG_COLOR_TYPE_PALETTE, 8, false, {{200, 100, 50}}};
    return halvic::testing::encode_png_rows(
        layout, [](std::uint32_t, std::vector<std::uint8_t>& row) { std::fill(row.begin(), row.end(), 0); });
}

std::string flat_jpeg() {
    return halvic::testing::encode_jpeg_rows(int(kSide), int(kSide), false, JCS_RGB, 3, [](int, JSAMPLE* row) {
        for (std::uint32_t x = 0; x < kSide; ++x) std::memcpy(row + x * 3, "\x50\xA0\xF0", 3);
    });
}

std::string flat_gif() {
    return halvic::testing::encode_gif_rows({int(kSide), int(kSide), 0, 0, int(kSide), int(kSide)},
                                            [](int, GifPixelType* line) { std::fill_n(line, kSide, GifPixelType{1}); });
}

struct Measure {
    double peak_mb = 0;
    double seconds = 0;
    bool ok = false;
};

Measure measure(const std::function<bool()>& decode) {
    const halvic::testing::PeakMemory peak;
    const auto start = std::chrono::steady_clock::now();
    Measure m;
    m.ok = decode();
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peak_mb = static_cast<double>(peak.rise()) / (1024.0 * 1024.0);
    return m;
}

bool reduce_while_decoding(const std::string& bytes) {
    auto image = halvic::decode_image_to_fit(bytes);
    return image.ok() && image->width == 960 && image->height == 960;
}

bool reduce_whole_image(const std::string& bytes, bool png) {
    std::optional<DecodedImage> full;
    if (png) {
        full = halvic::testing::simplified_png_rgba(bytes);
    } else if (auto decoded = halvic::decode_image(bytes)) {
        full = std::move(decoded).value();
    }
    if (!full) return false;
    const halvic::PixelSize size = halvic::fitted_size(full->width, full->height);
    const DecodedImage reduced = halvic::testing::float_reduction(*full, size);
    return reduced.width == 960 && reduced.height == 960;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: image_decode_peak [RUNS] [FORMAT...]\n");
        return 2;
    }
    const std::vector<Image> images = {
        {"png", flat_png, true},
        {"jpeg", flat_jpeg},
        {"gif", flat_gif},
        {"webp", [] { return halvic::testing::flat_lossy_webp(int(kSide), int(kSide), 120, 100, 150); }},
        {"webp-alpha", [] { return halvic::testing::flat_lossy_webp(int(kSide), int(kSide), 120, 100, 150, 128); }},
        {"webp-lossless", [] { return halvic::testing::flat_lossless_webp(kSide, kSide, {10, 20, 30, 255}); }},
    };
    std::vector<std::string> wanted(argv + std::min(argc, 2), argv + argc);
    bool all_ok = true;
    std::printf("%-14s %10s  %22s  %22s  %s\n", "image", "bytes", "while decoding", "whole image", "ratio");
    for (const Image& image : images) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), image.format) == wanted.end()) continue;
        const std::string bytes = image.make();
        std::vector<double> new_peak, new_time, old_peak, old_time;
        for (int round = 0; round < runs; ++round) {
            const Measure now = measure([&] { return reduce_while_decoding(bytes); });
            const Measure before = measure([&] { return reduce_whole_image(bytes, image.png); });
            all_ok = all_ok && now.ok && before.ok;
            new_peak.push_back(now.peak_mb);
            new_time.push_back(now.seconds);
            old_peak.push_back(before.peak_mb);
            old_time.push_back(before.seconds);
            std::printf("  %s round %d: while decoding +%.1f MB %.2f s, whole image +%.1f MB %.2f s\n", image.format,
                        round + 1, now.peak_mb, now.seconds, before.peak_mb, before.seconds);
        }
        const double np = median(new_peak), nt = median(new_time), op = median(old_peak), ot = median(old_time);
        std::printf("%-14s %10zu  +%7.1f MB %7.2f s  +%7.1f MB %7.2f s  peak %.3f, time %.2f\n", image.format,
                    bytes.size(), np, nt, op, ot, np / op, nt / ot);
    }
    std::printf("(MB = MiB of resident memory added at the peak; medians of %d rounds)\n", runs);
    if (!all_ok) {
        std::fprintf(stderr, "a decode failed\n");
        return 1;
    }
    return 0;
}
