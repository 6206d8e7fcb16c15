// The whole-image way images were decoded and reduced before the reduction moved into
// decoding, kept as the reference the row-by-row path is held to: libpng's simplified
// reader for PNG, and a reduction of the full-size pixels in floating point.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <png.h>

#include "platform/image_decode.h"

namespace halvic::testing {

// The PNG as libpng's simplified reader gives it in 8-bit RGBA.
inline std::optional<DecodedImage> simplified_png_rgba(std::string_view bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        png_image_free(&png);
        return std::nullopt;
    }
    png.format = PNG_FORMAT_RGBA;
    DecodedImage image;
    image.width = png.width;
    image.height = png.height;
    image.rgba.assign(std::size_t{png.width} * png.height * 4, 0);
    const bool decoded = png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) != 0;
    png_image_free(&png);
    if (!decoded) return std::nullopt;
    return image;
}

// For one axis: the source pixels each target pixel covers, with the covered fraction of
// each.
template <typename Real>
struct AreaSpan {
    std::uint32_t first = 0;
    std::vector<Real> weights;
};

template <typename Real>
std::vector<AreaSpan<Real>> area_spans(std::uint32_t source, std::uint32_t target) {
    std::vector<AreaSpan<Real>> spans(target);
    const double scale = static_cast<double>(source) / target;
    for (std::uint32_t i = 0; i < target; ++i) {
        const double begin = i * scale;
        const double end = std::min<double>(source, (i + 1) * scale);
        const auto first = static_cast<std::uint32_t>(std::floor(begin));
        const auto last = std::min(static_cast<std::uint32_t>(std::ceil(end)), source);
        spans[i].first = first;
        for (std::uint32_t s = first; s < last; ++s) {
            const double covered = std::min<double>(end, s + 1) - std::max<double>(begin, s);
            spans[i].weights.push_back(static_cast<Real>(std::max(0.0, covered)));
        }
    }
    return spans;
}

// The reduction of the full-size image: a horizontal pass into premultiplied sums, then a
// vertical one, in Real. Gives each channel unrounded: colour = sum / alpha sum (0 where
// nothing is opaque), alpha = alpha sum / covered area. With float it is the old
// reduction exactly (its bytes: std::lround of each value).
template <typename Real>
std::vector<Real> whole_image_reduction(const DecodedImage& image, PixelSize size) {
    const auto columns = area_spans<Real>(image.width, size.width);
    const auto rows = area_spans<Real>(image.height, size.height);
    std::vector<Real> between(std::size_t{size.width} * image.height * 4);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.rgba.data() + std::size_t{y} * image.width * 4;
        Real* out = between.data() + std::size_t{y} * size.width * 4;
        for (std::uint32_t x = 0; x < size.width; ++x) {
            Real r = 0, g = 0, b = 0, a = 0;
            const auto& span = columns[x];
            for (std::size_t k = 0; k < span.weights.size(); ++k) {
                const std::uint8_t* p = row + (span.first + k) * 4;
                const Real alpha = p[3] * span.weights[k];
                r += p[0] * alpha;
                g += p[1] * alpha;
                b += p[2] * alpha;
                a += alpha;
            }
            out[x * 4 + 0] = r;
            out[x * 4 + 1] = g;
            out[x * 4 + 2] = b;
            out[x * 4 + 3] = a;
        }
    }
    const auto area = static_cast<Real>(static_cast<double>(image.width) / size.width *
                                        (static_cast<double>(image.height) / size.height));
    std::vector<Real> values(std::size_t{size.width} * size.height * 4);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        const auto& span = rows[y];
        for (std::uint32_t x = 0; x < size.width; ++x) {
            Real r = 0, g = 0, b = 0, a = 0;
            for (std::size_t k = 0; k < span.weights.size(); ++k) {
                const Real* p = between.data() + ((span.first + k) * size.width + x) * 4;
                const Real w = span.weights[k];
                r += p[0] * w;
                g += p[1] * w;
                b += p[2] * w;
                a += p[3] * w;
            }
            Real* out = values.data() + (std::size_t{y} * size.width + x) * 4;
            out[0] = a > 0 ? r / a : 0;
            out[1] = a > 0 ? g / a : 0;
            out[2] = a > 0 ? b / a : 0;
            out[3] = a / area;
        }
    }
    return values;
}

inline std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// The old reduction's bytes.
inline DecodedImage float_reduction(const DecodedImage& image, PixelSize size) {
    const std::vector<float> values = whole_image_reduction<float>(image, size);
    DecodedImage reduced{std::vector<std::uint8_t>(values.size()), size.width, size.height};
    std::transform(values.begin(), values.end(), reduced.rgba.begin(), [](float v) { return to_byte(v); });
    return reduced;
}

}  // namespace halvic::testing
