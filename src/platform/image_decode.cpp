#include "platform/image_decode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <webp/decode.h>
#include <webp/demux.h>

// Our own copy of the decoder, limited to the formats the client shows and without
// file access; static, so it cannot clash with another copy in the process.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_FAILURE_STRINGS
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb/stb_image.h>

namespace halvic {

namespace {

enum class Format { Png, Jpeg, Gif, Webp, Unknown };

bool begins_with(std::string_view bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && bytes.compare(0, magic.size(), magic) == 0;
}

Format recognise(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (begins_with(bytes, "\x89PNG\r\n\x1a\n"sv)) return Format::Png;
    if (begins_with(bytes, "\xFF\xD8\xFF"sv)) return Format::Jpeg;
    if (begins_with(bytes, "GIF87a"sv) || begins_with(bytes, "GIF89a"sv)) return Format::Gif;
    if (bytes.size() >= 12 && begins_with(bytes, "RIFF"sv) && bytes.compare(8, 4, "WEBP") == 0) return Format::Webp;
    return Format::Unknown;
}

bool within_pixel_limit(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width * height * 4 <= kMaxDecodedPixelBytes;
}

Result<DecodedImage> decode_with_stb(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return fail_with("too large");
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) return fail_with("not an image");
    if (!within_pixel_limit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
        return fail_with("image too large");
    }
    // Of a GIF this is the first frame.
    stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (!pixels) return fail_with("cannot decode");
    DecodedImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.rgba.assign(pixels, pixels + std::size_t{image.width} * image.height * 4);
    stbi_image_free(pixels);
    return image;
}

Result<DecodedImage> decode_webp(std::string_view bytes) {
    WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return fail_with("not a WebP image");
    const std::uint32_t canvas_width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t canvas_height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    if (!within_pixel_limit(canvas_width, canvas_height)) {
        WebPDemuxDelete(demux);
        return fail_with("image too large");
    }
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux, 1, &frame)) {
        WebPDemuxDelete(demux);
        return fail_with("no frame");
    }
    int frame_width = 0, frame_height = 0;
    std::uint8_t* pixels = WebPDecodeRGBA(frame.fragment.bytes, frame.fragment.size, &frame_width, &frame_height);
    const int x_offset = frame.x_offset;
    const int y_offset = frame.y_offset;
    WebPDemuxReleaseIterator(&frame);
    WebPDemuxDelete(demux);
    if (!pixels) return fail_with("cannot decode");

    // The first frame of an animation may cover only part of the canvas; the rest of the
    // canvas starts transparent.
    DecodedImage image;
    image.width = canvas_width;
    image.height = canvas_height;
    image.rgba.assign(std::size_t{canvas_width} * canvas_height * 4, 0);
    for (int y = 0; y < frame_height; ++y) {
        const int target_y = y + y_offset;
        if (target_y < 0 || static_cast<std::uint32_t>(target_y) >= canvas_height) continue;
        const int first_x = std::max(0, x_offset);
        const int last_x = std::min<int>(static_cast<int>(canvas_width), x_offset + frame_width);
        if (first_x >= last_x) continue;
        const std::uint8_t* source = pixels + (std::size_t(y) * frame_width + (first_x - x_offset)) * 4;
        std::uint8_t* target = image.rgba.data() + (std::size_t(target_y) * canvas_width + first_x) * 4;
        std::memcpy(target, source, std::size_t(last_x - first_x) * 4);
    }
    WebPFree(pixels);
    return image;
}

// One dimension of the area average: for each target index, the source indices it
// covers with their weights (fractions of a source pixel at the edges).
struct Span {
    std::uint32_t first = 0;
    std::vector<float> weights;
};

std::vector<Span> area_spans(std::uint32_t source, std::uint32_t target) {
    std::vector<Span> spans(target);
    const double scale = static_cast<double>(source) / target;
    for (std::uint32_t i = 0; i < target; ++i) {
        const double begin = i * scale;
        const double end = std::min<double>(source, (i + 1) * scale);
        const auto first = static_cast<std::uint32_t>(std::floor(begin));
        auto last = static_cast<std::uint32_t>(std::ceil(end));
        last = std::min(last, source);
        spans[i].first = first;
        for (std::uint32_t s = first; s < last; ++s) {
            const double covered = std::min<double>(end, s + 1) - std::max<double>(begin, s);
            spans[i].weights.push_back(static_cast<float>(std::max(0.0, covered)));
        }
    }
    return spans;
}

}  // namespace

Result<DecodedImage> decode_image(std::string_view bytes) {
    switch (recognise(bytes)) {
        case Format::Png:
        case Format::Jpeg:
        case Format::Gif:
            return decode_with_stb(bytes);
        case Format::Webp:
            return decode_webp(bytes);
        case Format::Unknown:
            break;
    }
    return fail_with("unknown image format");
}

PixelSize fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
    if (width <= limit && height <= limit) return {width, height};
    const double factor = std::min(static_cast<double>(limit) / width, static_cast<double>(limit) / height);
    auto scaled = [factor](std::uint32_t side) {
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(side * factor)));
    };
    return {scaled(width), scaled(height)};
}

DecodedImage reduce_to_fit(DecodedImage image, std::uint32_t limit) {
    const PixelSize size = fitted_size(image.width, image.height, limit);
    if (size.width == image.width && size.height == image.height) return image;
    return resize_by_area(image, size);
}

DecodedImage resize_by_area(const DecodedImage& image, PixelSize size) {
    // Horizontal pass into premultiplied floats, then the vertical pass.
    const std::vector<Span> columns = area_spans(image.width, size.width);
    const std::vector<Span> rows = area_spans(image.height, size.height);
    std::vector<float> between(std::size_t{size.width} * image.height * 4);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.rgba.data() + std::size_t{y} * image.width * 4;
        float* out = between.data() + std::size_t{y} * size.width * 4;
        for (std::uint32_t x = 0; x < size.width; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            const Span& span = columns[x];
            for (std::size_t k = 0; k < span.weights.size(); ++k) {
                const std::uint8_t* p = row + (span.first + k) * 4;
                const float w = span.weights[k];
                const float alpha = p[3] * w;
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
    const double column_scale = static_cast<double>(image.width) / size.width;
    const double row_scale = static_cast<double>(image.height) / size.height;
    const auto area = static_cast<float>(column_scale * row_scale);

    DecodedImage reduced;
    reduced.width = size.width;
    reduced.height = size.height;
    reduced.rgba.resize(std::size_t{size.width} * size.height * 4);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        const Span& span = rows[y];
        for (std::uint32_t x = 0; x < size.width; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            for (std::size_t k = 0; k < span.weights.size(); ++k) {
                const float* p = between.data() + ((span.first + k) * size.width + x) * 4;
                const float w = span.weights[k];
                r += p[0] * w;
                g += p[1] * w;
                b += p[2] * w;
                a += p[3] * w;
            }
            std::uint8_t* out = reduced.rgba.data() + (std::size_t{y} * size.width + x) * 4;
            auto to_byte = [](float v) {
                return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            };
            if (a > 0) {
                out[0] = to_byte(r / a);
                out[1] = to_byte(g / a);
                out[2] = to_byte(b / a);
            } else {
                out[0] = out[1] = out[2] = 0;
            }
            out[3] = to_byte(a / area);
        }
    }
    return reduced;
}

}  // namespace halvic
