// Decoding of downloaded images (PNG, JPEG, GIF, WebP; the first frame of an animation)
// into 8-bit RGBA, and the reduction that keeps every texture within 960 x 960.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/result.h"

namespace halvic {

// Pixel memory a decoded image may need at most (512 MiB), checked from the header
// before anything is decoded.
inline constexpr std::uint64_t kMaxDecodedPixelBytes = std::uint64_t{512} << 20;
inline constexpr std::uint32_t kMaxImageSide = 960;
// Decodes of more pixels than this (16 MiB of RGBA) run one at a time in the process.
inline constexpr std::uint64_t kLargeDecodePixels = std::uint64_t{4} << 20;

struct DecodedImage {
    std::vector<std::uint8_t> rgba;  // not premultiplied, row by row
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The format is recognised from the data; anything but the four formats fails, and so
// does an image that is cut short, damaged or larger than kMaxDecodedPixelBytes. Safe on
// any input; may be called from several threads at once.
Result<DecodedImage> decode_image(std::string_view bytes);

// The pixels of decode_image reduced to fitted_size as reduce_to_fit does, but while the
// rows are decoded: a large image never exists at its full size (the memory is the
// reduced image, its sums and a band of rows, beside what a decoder keeps itself).
Result<DecodedImage> decode_image_to_fit(std::string_view bytes, std::uint32_t limit = kMaxImageSide);

// The size an image is shown at: unchanged up to limit x limit, otherwise scaled by the
// smaller of limit/width and limit/height, each side rounded and at least 1.
PixelSize fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit = kMaxImageSide);

// Resizes by averaging the source area each target pixel covers (weighted by alpha, so
// transparent pixels lend no colour), exactly, each channel rounded to the nearest value.
// Meant for reductions; both sizes at least 1.
DecodedImage resize_by_area(const DecodedImage& image, PixelSize target);

// Reduces the image to fitted_size by averaging the source area each target pixel
// covers (weighted by alpha, so transparent pixels lend no colour).
DecodedImage reduce_to_fit(DecodedImage image, std::uint32_t limit = kMaxImageSide);

}  // namespace halvic
