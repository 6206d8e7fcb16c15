// Reduction while decoding: the rows of every format go straight into the area
// reduction, and the pixels come out as the whole-image reduction of the fully decoded
// image gave them; a large image stays far below its full size in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>

#include "image_reference.h"
#include "image_samples.h"
#include "platform/area_reduction.h"
#include "platform/image_decode.h"
#include "support/peak_memory.h"

namespace halvic {
namespace {

using testing::encode_gif_rows;
using testing::encode_jpeg;
using testing::encode_png_rows;
using testing::encode_webp_quickly;
using testing::PngLayout;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The gradient with an alpha that runs through every value, transparent pixels with
// colour under them included.
void translucent_pixel(std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(x % 256);
    p[1] = static_cast<std::uint8_t>(y % 256);
    p[2] = static_cast<std::uint8_t>((x + 2 * y) % 256);
    p[3] = static_cast<std::uint8_t>((7 * x + 3 * y) % 256);
}

std::vector<std::uint8_t> translucent_rgba(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) translucent_pixel(x, y, rgba.data() + (std::size_t{y} * width + x) * 4);
    }
    return rgba;
}

// Red and blue bands two rows high over the gradient: lossy WebP upsamples its chroma
// between rows, so a band decoded with the wrong neighbours shows.
std::vector<std::uint8_t> striped_rgba(std::uint32_t width, std::uint32_t height, bool translucent) {
    std::vector<std::uint8_t> rgba = translucent_rgba(width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = rgba.data() + (std::size_t{y} * width + x) * 4;
            p[(y / 2) % 2 ? 0 : 2] = 255;
            if (!translucent) p[3] = 255;
        }
    }
    return rgba;
}

std::string translucent_png(std::uint32_t width, std::uint32_t height, bool interlaced = false) {
    return encode_png_rows({width, height, PNG_COLOR_TYPE_RGBA, 8, interlaced},
                           [width](std::uint32_t y, std::vector<std::uint8_t>& row) {
                               for (std::uint32_t x = 0; x < width; ++x) translucent_pixel(x, y, row.data() + x * 4);
                           });
}

// Checks the reduced image byte for byte against the old float reduction of the
// full-size pixels. Where the exact average lies closer to a half than the float sums'
// own error (the same sums in double show how far they were off), the old rounding was
// a toss-up: there either neighbouring value is right. A pixel that covers no opaque
// area has no colour, but the old span edges could lend it a weight of 1e-14 of a
// neighbour's: its colour is not compared.
void expect_whole_image_reduction(const DecodedImage& reduced, const DecodedImage& full) {
    const PixelSize size{reduced.width, reduced.height};
    const std::vector<float> coarse = testing::whole_image_reduction<float>(full, size);
    const std::vector<double> fine = testing::whole_image_reduction<double>(full, size);
    ASSERT_EQ(reduced.rgba.size(), coarse.size());
    std::size_t differing = 0;
    std::size_t toss_ups = 0;
    for (std::size_t i = 0; i < coarse.size(); ++i) {
        const std::uint8_t old_byte = testing::to_byte(coarse[i]);
        if (reduced.rgba[i] == old_byte) continue;
        if (i % 4 != 3 && fine[i - i % 4 + 3] < 1e-9) continue;
        const double error = std::abs(static_cast<double>(coarse[i]) - fine[i]);
        const double from_half = std::abs(fine[i] - std::floor(fine[i]) - 0.5);
        if (error > 0 && from_half <= error + 1e-9 && std::abs(reduced.rgba[i] - old_byte) == 1) {
            ++toss_ups;
            continue;
        }
        if (++differing <= 5) {
            ADD_FAILURE() << "pixel (" << i / 4 % size.width << ", " << i / 4 / size.width << ") channel " << i % 4
                          << " is " << int(reduced.rgba[i]) << ", the whole-image reduction gave " << int(old_byte)
                          << " (" << fine[i] << ")";
        }
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_LE(toss_ups, coarse.size() / 1000) << "far more near-halves than float rounding explains";
}

struct Case {
    const char* name;
    std::function<std::string()> make;
};

// Each image decoded whole and reduced afterwards, against the same reduced while decoding.
void expect_same_as_whole_image(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.make();
        ASSERT_FALSE(bytes.empty());
        auto full = decode_image(bytes);
        ASSERT_TRUE(full.ok());
        auto reduced = decode_image_to_fit(bytes);
        ASSERT_TRUE(reduced.ok());
        const PixelSize size = fitted_size(full->width, full->height);
        ASSERT_EQ((PixelSize{reduced->width, reduced->height}), size);
        if (size == PixelSize{full->width, full->height}) {
            EXPECT_EQ(reduced->rgba, full->rgba) << "an image within 960 x 960 keeps its pixels";
        } else {
            expect_whole_image_reduction(*reduced, *full);
        }
    }
}

TEST(ReductionWhileDecoding, PngGivesTheWholeImageReduction) {
    auto png = [](std::uint32_t width, std::uint32_t height, bool interlaced = false) {
        return [=] { return translucent_png(width, height, interlaced); };
    };
    expect_same_as_whole_image({
        {"1920 x 1080, exactly half", png(1920, 1080)},
        {"2880 x 1440, exactly a third", png(2880, 1440)},
        {"1001 x 2000", png(1001, 2000)},
        {"961 x 961, one pixel too many", png(961, 961)},
        {"5000 x 1, one pixel high", png(5000, 1)},
        {"1 x 5000, one pixel wide", png(1, 5000)},
        {"3000 x 2, two rows into one", png(3000, 2)},
        {"960 x 960, kept", png(960, 960)},
        {"7 x 5, kept", png(7, 5)},
        // Interlaced: seven passes of every few pixels, rows out of order.
        {"interlaced 1001 x 2000", png(1001, 2000, true)},
        {"interlaced 1923 x 7, short passes", png(1923, 7, true)},
        {"interlaced 1 x 1500, passes without columns", png(1, 1500, true)},
        {"interlaced 3000 x 1, passes without rows", png(3000, 1, true)},
        {"interlaced 960 x 960, kept", png(960, 960, true)},
        {"interlaced 5 x 3, kept", png(5, 3, true)},
    });
}

TEST(ReductionWhileDecoding, JpegGivesTheWholeImageReduction) {
    auto jpeg = [](int width, int height, bool progressive = false) {
        return [=] { return encode_jpeg(width, height, progressive); };
    };
    expect_same_as_whole_image({
        {"1920 x 1080", jpeg(1920, 1080)},
        {"1001 x 2000", jpeg(1001, 2000)},
        {"4000 x 1", jpeg(4000, 1)},
        {"1 x 3000", jpeg(1, 3000)},
        {"960 x 960, kept", jpeg(960, 960)},
        {"progressive 1234 x 987", jpeg(1234, 987, true)},
        {"progressive 1 x 1500", jpeg(1, 1500, true)},
        {"CMYK 1500 x 1000",
         [] {
             const std::vector<std::uint8_t> cmyk = testing::gradient_rgba(1500, 1000);
             return encode_jpeg(1500, 1000, false, JCS_CMYK, &cmyk);
         }},
    });
}

TEST(ReductionWhileDecoding, GifGivesTheWholeImageReduction) {
    // Index 3 is transparent where the frame says so.
    auto gif = [](testing::GifFrame frame) {
        return [=] {
            return encode_gif_rows(frame, [&](int y, GifPixelType* line) {
                for (int x = 0; x < frame.width; ++x) line[x] = static_cast<GifPixelType>((x / 3 + y) % 4);
            });
        };
    };
    expect_same_as_whole_image({
        {"1920 x 1080", gif({1920, 1080, 0, 0, 1920, 1080})},
        {"interlaced 1001 x 2000", gif({1001, 2000, 0, 0, 1001, 2000, true})},
        {"interlaced 1 x 1500", gif({1, 1500, 0, 0, 1, 1500, true})},
        {"3000 x 1", gif({3000, 1, 0, 0, 3000, 1})},
        {"a frame with transparency at (150, 40) on 2000 x 1200", gif({2000, 1200, 150, 40, 1500, 1000, false, 3})},
        {"an interlaced frame that runs over the canvas edges", gif({1500, 1500, 1000, 900, 800, 800, true, 3})},
        {"700 x 500, kept", gif({700, 500, 0, 0, 700, 500, false, 3})},
    });
}

TEST(ReductionWhileDecoding, WebpGivesTheWholeImageReduction) {
    auto webp = [](std::uint32_t width, std::uint32_t height, bool lossless) {
        return [=] { return encode_webp_quickly(width, height, translucent_rgba(width, height), lossless); };
    };
    // Frames above 32 MiB of RGBA are decoded in bands; 2900 x 2900 makes two.
    auto striped = [](bool lossless, bool translucent) {
        return [=] { return encode_webp_quickly(2900, 2900, striped_rgba(2900, 2900, translucent), lossless); };
    };
    expect_same_as_whole_image({
        {"lossless 1920 x 1080", webp(1920, 1080, true)},
        {"lossy 1001 x 2000", webp(1001, 2000, false)},
        {"lossless 1 x 3000", webp(1, 3000, true)},
        {"lossy 3000 x 1", webp(3000, 1, false)},
        {"lossy 960 x 960, kept", webp(960, 960, false)},
        {"lossy 2900 x 2900 in two bands", striped(false, false)},
        {"lossy with alpha 2900 x 2900 in two bands", striped(false, true)},
        {"lossless 2900 x 2900 in two bands", striped(true, true)},
        {"the first frame of an animation at (600, 300) on 2000 x 1500",
         [] { return testing::animated_webp(2000, 1500, 600, 300, 500, 400, encode_webp_quickly(500, 400, translucent_rgba(500, 400), true)); }},
    });
}

// The sums are whole numbers: rows in any order, and rows given in pieces of every few
// pixels, add up to the very same image.
TEST(AreaReduction, RowsInAnyOrderGiveTheSameImage) {
    const PixelSize source{41, 29};
    std::mt19937 random(7);
    DecodedImage image{std::vector<std::uint8_t>(std::size_t{source.width} * source.height * 4), source.width,
                       source.height};
    std::generate(image.rgba.begin(), image.rgba.end(), [&] { return static_cast<std::uint8_t>(random()); });
    for (const PixelSize target : {PixelSize{9, 7}, PixelSize{41, 3}, PixelSize{40, 29}, PixelSize{1, 1}}) {
        SCOPED_TRACE(std::to_string(target.width) + " x " + std::to_string(target.height));
        const DecodedImage in_order = resize_by_area(image, target);
        expect_whole_image_reduction(in_order, image);

        std::vector<std::uint32_t> rows(source.height);
        std::iota(rows.begin(), rows.end(), 0u);
        std::shuffle(rows.begin(), rows.end(), random);
        AreaReduction shuffled(source, target, RowOrder::AnyOrder);
        std::vector<std::uint8_t> piece;
        for (std::uint32_t y : rows) {
            for (std::uint32_t first = 0; first < 3; ++first) {
                piece.clear();
                for (std::uint32_t x = first; x < source.width; x += 3) {
                    const std::uint8_t* p = image.rgba.data() + (std::size_t{y} * source.width + x) * 4;
                    piece.insert(piece.end(), p, p + 4);
                }
                shuffled.add_pixels(y, first, 3, piece.data(), static_cast<std::uint32_t>(piece.size() / 4));
            }
        }
        EXPECT_EQ(shuffled.finish().rgba, in_order.rgba);
    }
}

// libpng's simplified reader decided how every kind of PNG becomes 8-bit RGBA (palettes,
// low bit depths, 16 bits, grey, tRNS, gamma); the rows read one by one match it.
TEST(PngRows, MatchLibpngsSimplifiedReader) {
    std::vector<png_color> palette(256);
    std::vector<png_byte> palette_alpha(256);
    for (int k = 0; k < 256; ++k) {
        palette[k] = {static_cast<png_byte>(k), static_cast<png_byte>(255 - k), static_cast<png_byte>(k * 7)};
        palette_alpha[k] = static_cast<png_byte>(k * 3);
    }
    png_color_16 grey_key{};
    grey_key.gray = 0x4B;
    png_color_16 rgb_key{};
    rgb_key.red = 0x4B;
    rgb_key.green = 0x96;
    rgb_key.blue = 0xE1;
    struct Kind {
        const char* name;
        PngLayout layout;
    };
    const std::vector<Kind> kinds = {
        {"grey 1-bit", {0, 0, PNG_COLOR_TYPE_GRAY, 1}},
        {"grey 2-bit", {0, 0, PNG_COLOR_TYPE_GRAY, 2}},
        {"grey 4-bit", {0, 0, PNG_COLOR_TYPE_GRAY, 4}},
        {"grey 8-bit", {0, 0, PNG_COLOR_TYPE_GRAY, 8}},
        {"grey 16-bit", {0, 0, PNG_COLOR_TYPE_GRAY, 16}},
        {"grey with a transparent value", {0, 0, PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, &grey_key}},
        {"grey and alpha", {0, 0, PNG_COLOR_TYPE_GRAY_ALPHA, 8}},
        {"grey and alpha 16-bit", {0, 0, PNG_COLOR_TYPE_GRAY_ALPHA, 16}},
        {"rgb", {0, 0, PNG_COLOR_TYPE_RGB, 8}},
        {"rgb 16-bit", {0, 0, PNG_COLOR_TYPE_RGB, 16}},
        {"rgb with a transparent colour", {0, 0, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, &rgb_key}},
        {"rgba 16-bit", {0, 0, PNG_COLOR_TYPE_RGBA, 16}},
        {"palette 2-bit", {0, 0, PNG_COLOR_TYPE_PALETTE, 2, false, {palette.begin(), palette.begin() + 4}}},
        {"palette 8-bit with alpha", {0, 0, PNG_COLOR_TYPE_PALETTE, 8, false, palette, palette_alpha}},
        {"rgb with a linear gamma", {0, 0, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, nullptr, 1.0}},
        {"rgba 16-bit with gamma 1/2.2", {0, 0, PNG_COLOR_TYPE_RGBA, 16, false, {}, {}, nullptr, 1 / 2.2}},
        {"grey and alpha with gamma 1/1.8", {0, 0, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {}, {}, nullptr, 1 / 1.8}},
    };
    auto samples = [](std::uint32_t y, std::vector<std::uint8_t>& row) {
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 37 + y * 101 + 11);
    };
    for (const Kind& kind : kinds) {
        for (const PixelSize size : {PixelSize{13, 5}, PixelSize{1, 1}, PixelSize{9, 10}}) {
            PngLayout layout = kind.layout;
            layout.width = size.width;
            layout.height = size.height;
            // The reference is the file written without interlacing: the simplified reader
            // of libpng 1.6.39 with its fix for the 16-bit overflow gives wrong pixels for
            // interlaced 16-bit files (each pass goes through one scratch row that all
            // rows share).
            const auto reference = testing::simplified_png_rgba(encode_png_rows(layout, samples));
            ASSERT_TRUE(reference.has_value()) << kind.name;
            for (const bool interlaced : {false, true}) {
                SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(size.width) + " x " +
                             std::to_string(size.height) + (interlaced ? ", interlaced" : ""));
                layout.interlaced = interlaced;
                auto decoded = decode_image(encode_png_rows(layout, samples));
                ASSERT_TRUE(decoded.ok());
                EXPECT_EQ(decoded->rgba, reference->rgba);
            }
        }
    }
}

// ---- Memory: images of few bytes that declare 8192 x 8192 pixels (256 MiB of RGBA at
// full size) or 11585 x 11585 (just within the 512 MiB limit), decoded and reduced. ----

constexpr std::uint32_t kLargeSide = 8192;
constexpr std::uint32_t kLimitSide = 11585;

struct LargeCase {
    const char* name;
    std::function<std::string()> make;
    std::uint64_t bound;  // the most the decode may add to the peak resident size
    std::vector<int> colour;
    int tolerance = 0;
};

void expect_bounded_memory(const std::vector<LargeCase>& cases) {
    for (const LargeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.make();
        ASSERT_FALSE(bytes.empty());
        const testing::PeakMemory peak;
        auto image = decode_image_to_fit(bytes);
        const std::uint64_t rise = peak.rise();
        std::printf("  %s (%zu bytes): peak +%.1f MiB\n", c.name, bytes.size(), static_cast<double>(rise) / kMiB);
        ASSERT_TRUE(image.ok());
        EXPECT_EQ(image->width, 960u);
        EXPECT_EQ(image->height, 960u);
        EXPECT_LE(rise, c.bound);
        for (std::size_t pixel : {std::size_t{0}, image->rgba.size() / 8 + 17, image->rgba.size() / 4 - 1}) {
            for (std::size_t k = 0; k < 4; ++k) {
                EXPECT_NEAR(image->rgba[pixel * 4 + k], c.colour[k], c.tolerance) << "pixel " << pixel;
            }
        }
    }
}

std::string flat_palette_png(std::uint32_t side, bool interlaced) {
    PngLayout layout{side, side, PNG_COLOR_TYPE_PALETTE, 8, interlaced, {{200, 100, 50}}};
    return encode_png_rows(layout, [](std::uint32_t, std::vector<std::uint8_t>& row) { std::fill(row.begin(), row.end(), 0); });
}

std::string flat_gif(bool interlaced) {
    const int side = int(kLargeSide);
    return encode_gif_rows({side, side, 0, 0, side, side, interlaced},
                           [side](int, GifPixelType* line) { std::fill_n(line, side, GifPixelType{1}); });
}

TEST(ReductionWhileDecoding, LargePngStaysWithinBoundedMemory) {
    expect_bounded_memory({
        {"png 11585 x 11585", [] { return flat_palette_png(kLimitSide, false); }, 64 * kMiB, {200, 100, 50, 255}},
        // Its passes go to every target row at once: all the sums are held.
        {"interlaced png 8192 x 8192", [] { return flat_palette_png(kLargeSide, true); }, 64 * kMiB, {200, 100, 50, 255}},
    });
}

TEST(ReductionWhileDecoding, LargeJpegStaysWithinBoundedMemory) {
    const int side = int(kLargeSide);
    expect_bounded_memory({
        {"jpeg 8192 x 8192",
         [side] {
             return testing::encode_jpeg_rows(side, side, false, JCS_RGB, 3, [side](int, JSAMPLE* row) {
                 for (int x = 0; x < side; ++x) std::copy_n("\x50\xA0\xF0", 3, row + x * 3);
             });
         },
         64 * kMiB, {0x50, 0xA0, 0xF0, 255}, 2},
    });
}

TEST(ReductionWhileDecoding, LargeGifStaysWithinBoundedMemory) {
    expect_bounded_memory({
        {"gif 8192 x 8192", [] { return flat_gif(false); }, 64 * kMiB, {0, 255, 0, 255}},
        {"interlaced gif 8192 x 8192", [] { return flat_gif(true); }, 64 * kMiB, {0, 255, 0, 255}},
    });
}

TEST(ReductionWhileDecoding, LargeWebpStaysWithinBoundedMemory) {
    const std::uint64_t full_size = std::uint64_t{kLargeSide} * kLargeSide * 4;
    expect_bounded_memory({
        {"lossy webp 8192 x 8192", [] { return testing::flat_lossy_webp(int(kLargeSide), int(kLargeSide), 120, 100, 150); },
         64 * kMiB, {156, 114, 65, 255}, 3},
        // With alpha, libwebp holds an alpha plane of the frame, a byte a pixel (and
        // AddressSanitizer an eighth more as its shadow).
        {"lossy webp with alpha 8192 x 8192",
         [] { return testing::flat_lossy_webp(int(kLargeSide), int(kLargeSide), 120, 100, 150, 128); },
         full_size / 4 + full_size / 32 + 64 * kMiB, {156, 114, 65, 128}, 3},
        // libwebp keeps a lossless image's pixels whole while it decodes, 4 bytes each (and
        // AddressSanitizer an eighth more as their shadow): that much, but no second copy.
        {"lossless webp 8192 x 8192",
         [] { return testing::flat_lossless_webp(kLargeSide, kLargeSide, {10, 20, 30, 255}); },
         full_size + full_size / 8 + 64 * kMiB, {10, 20, 30, 255}},
    });
}

}  // namespace
}  // namespace halvic
