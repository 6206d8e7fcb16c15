#include "platform/image_decode.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

// Every image comes from outside (any user may post any image URL), so it is decoded by
// the maintained libraries only: libpng, libjpeg-turbo, giflib and libwebp. Each decoder
// reads the size from the header first; an image above the pixel limit is refused before
// any pixel memory is taken, and the pixels are decoded straight into the one output
// buffer.

namespace halvic {

namespace {

enum class Format { Png, Jpeg, Gif, Webp, Unknown };

Format recognise(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"sv)) return Format::Png;
    if (bytes.starts_with("\xFF\xD8\xFF"sv)) return Format::Jpeg;
    if (bytes.starts_with("GIF87a"sv) || bytes.starts_with("GIF89a"sv)) return Format::Gif;
    if (bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.compare(8, 4, "WEBP") == 0) return Format::Webp;
    return Format::Unknown;
}

bool within_pixel_limit(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width * height * 4 <= kMaxDecodedPixelBytes;
}

// Large decodes take their turn one after another, so that several image jobs at once
// never hold more than one large pixel buffer between them; small ones run freely.
std::mutex large_decode_mutex;

using DecodeTurn = std::unique_lock<std::mutex>;

DecodeTurn decode_turn(std::uint64_t width, std::uint64_t height) {
    if (width * height <= kLargeDecodePixels) return {};
    return std::unique_lock<std::mutex>(large_decode_mutex);
}

// The canvas of the given size, fully transparent: the one buffer the pixels go to.
DecodedImage blank_canvas(std::uint32_t width, std::uint32_t height) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.rgba.assign(std::size_t{width} * height * 4, 0);
    return image;
}

// ---- PNG: libpng's simplified reader (its own error handling, nothing on stderr). ----

Result<DecodedImage> decode_png(std::string_view bytes, DecodeTurn& turn) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        png_image_free(&png);
        return fail_with("not a PNG image");
    }
    if (!within_pixel_limit(png.width, png.height)) {
        png_image_free(&png);
        return fail_with("image too large");
    }
    png.format = PNG_FORMAT_RGBA;
    turn = decode_turn(png.width, png.height);
    DecodedImage image = blank_canvas(png.width, png.height);
    const auto stride = static_cast<png_int_32>(png.width * 4);
    const bool decoded = png_image_finish_read(&png, nullptr, image.rgba.data(), stride, nullptr) != 0;
    png_image_free(&png);
    if (!decoded) return fail_with("cannot decode");
    return image;
}

// ---- JPEG: libjpeg-turbo. Its errors end in longjmp, so everything between the setjmp
// below and libjpeg's calls is plain C data: the C++ objects live in the caller. ----

// Each scan of a progressive JPEG goes over the whole image again, and a file of a few
// hundred bytes can declare many scans of a large image: the scans are bounded, and
// their number times the pixels too (a 12-megapixel photo may have up to 350 scans, an
// image at the pixel limit 32; real ones have about ten).
constexpr int kMaxJpegScans = 500;
constexpr std::uint64_t kJpegScanPixelBudget = std::uint64_t{4} << 30;
constexpr long kMaxJpegWorkingMemory = 256L << 20;

struct JpegSession {
    jpeg_decompress_struct decoder;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    int max_scans;
    std::jmp_buf jump;
};

JpegSession& session_of(j_common_ptr common) {
    // The error manager is the session's; the session is found from it.
    return *reinterpret_cast<JpegSession*>(reinterpret_cast<char*>(common->err) - offsetof(JpegSession, errors));
}

[[noreturn]] void jpeg_fail(j_common_ptr common) { std::longjmp(session_of(common).jump, 1); }

void jpeg_quiet(j_common_ptr) {}

void jpeg_message(j_common_ptr common, int level) {
    // A file that ends early is incomplete: it fails rather than showing grey rows.
    if (level < 0 && common->err->msg_code == JWRN_JPEG_EOF) jpeg_fail(common);
}

void jpeg_watch_progress(j_common_ptr common) {
    if (common->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > session_of(common).max_scans) {
        jpeg_fail(common);
    }
}

bool jpeg_read_size(JpegSession& session, const unsigned char* data, unsigned long size) {
    if (setjmp(session.jump)) return false;
    session.decoder.err = jpeg_std_error(&session.errors);
    session.errors.error_exit = jpeg_fail;
    session.errors.output_message = jpeg_quiet;
    session.errors.emit_message = jpeg_message;
    jpeg_create_decompress(&session.decoder);
    session.decoder.mem->max_memory_to_use = kMaxJpegWorkingMemory;
    session.max_scans = kMaxJpegScans;
    session.progress.progress_monitor = jpeg_watch_progress;
    session.decoder.progress = &session.progress;
    jpeg_mem_src(&session.decoder, data, size);
    if (jpeg_read_header(&session.decoder, TRUE) != JPEG_HEADER_OK) return false;
    const J_COLOR_SPACE source = session.decoder.jpeg_color_space;
    session.decoder.out_color_space = source == JCS_CMYK || source == JCS_YCCK ? JCS_CMYK : JCS_EXT_RGBA;
    return true;
}

// CMYK as Adobe writes it (inverted) or plain, turned into opaque RGB in place.
void cmyk_row_to_rgba(unsigned char* row, std::uint32_t width, bool inverted) {
    for (std::uint32_t x = 0; x < width; ++x) {
        unsigned char* p = row + std::size_t{x} * 4;
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        p[0] = static_cast<unsigned char>((c * k + 127) / 255);
        p[1] = static_cast<unsigned char>((m * k + 127) / 255);
        p[2] = static_cast<unsigned char>((y * k + 127) / 255);
        p[3] = 255;
    }
}

bool jpeg_read_pixels(JpegSession& session, unsigned char* pixels, std::uint32_t width, std::uint32_t height) {
    if (setjmp(session.jump)) return false;
    jpeg_decompress_struct& decoder = session.decoder;
    if (!jpeg_start_decompress(&decoder)) return false;
    if (decoder.output_width != width || decoder.output_height != height || decoder.output_components != 4) {
        return false;
    }
    const bool cmyk = decoder.out_color_space == JCS_CMYK;
    const bool inverted = decoder.saw_Adobe_marker != 0;
    while (decoder.output_scanline < height) {
        unsigned char* row = pixels + std::size_t{decoder.output_scanline} * width * 4;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&decoder, rows, 1) != 1) return false;
        if (cmyk) cmyk_row_to_rgba(row, width, inverted);
    }
    return true;
}

Result<DecodedImage> decode_jpeg(std::string_view bytes, DecodeTurn& turn) {
    if (bytes.size() > std::numeric_limits<unsigned long>::max()) return fail_with("too large");
    JpegSession session{};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    Result<DecodedImage> outcome = fail_with("not a JPEG image");
    if (jpeg_read_size(session, data, static_cast<unsigned long>(bytes.size()))) {
        const std::uint32_t width = session.decoder.image_width;
        const std::uint32_t height = session.decoder.image_height;
        if (!within_pixel_limit(width, height)) {
            outcome = fail_with("image too large");
        } else {
            const std::uint64_t pixels = std::uint64_t{width} * height;
            session.max_scans = static_cast<int>(std::clamp<std::uint64_t>(kJpegScanPixelBudget / pixels, 1, kMaxJpegScans));
            turn = decode_turn(width, height);
            DecodedImage image = blank_canvas(width, height);
            if (jpeg_read_pixels(session, image.rgba.data(), width, height)) {
                outcome = std::move(image);
            } else {
                outcome = fail_with("cannot decode");
            }
        }
    }
    jpeg_destroy_decompress(&session.decoder);
    return outcome;
}

// ---- GIF: giflib, the first image of the file on a transparent canvas. ----

struct GifSource {
    std::string_view bytes;
    std::size_t offset = 0;
};

int read_gif_bytes(GifFileType* gif, GifByteType* out, int wanted) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    if (wanted <= 0) return 0;
    const std::size_t count = std::min(static_cast<std::size_t>(wanted), source->bytes.size() - source->offset);
    std::memcpy(out, source->bytes.data() + source->offset, count);
    source->offset += count;
    return static_cast<int>(count);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

Result<DecodedImage> gif_first_frame(GifFileType* gif, DecodeTurn& turn) {
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return fail_with("cannot decode");
        if (type == TERMINATE_RECORD_TYPE) return fail_with("no frame");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return fail_with("cannot decode");
            // Only the graphic control block matters: it names the transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) transparent = (block[1] & 1) ? block[4] : -1;
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return fail_with("cannot decode");
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return fail_with("cannot decode");
        break;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) return fail_with("cannot decode");
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || !colours->Colors || frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0 ||
        !within_pixel_limit(static_cast<std::uint64_t>(frame.Width), static_cast<std::uint64_t>(frame.Height))) {
        return fail_with("cannot decode");
    }
    const auto canvas_width = static_cast<std::uint32_t>(gif->SWidth);
    const auto canvas_height = static_cast<std::uint32_t>(gif->SHeight);
    turn = decode_turn(canvas_width, canvas_height);
    DecodedImage image = blank_canvas(canvas_width, canvas_height);
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));

    // Rows of an interlaced frame come in four passes.
    static constexpr int kFirstRow[] = {0, 4, 2, 1};
    static constexpr int kRowStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int first = frame.Interlace ? kFirstRow[pass] : 0;
        const int step = frame.Interlace ? kRowStep[pass] : 1;
        for (int y = first; y < frame.Height; y += step) {
            if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return fail_with("cannot decode");
            const std::uint64_t target_y = std::uint64_t(frame.Top) + std::uint64_t(y);
            if (target_y >= canvas_height) continue;
            std::uint8_t* row = image.rgba.data() + target_y * canvas_width * 4;
            for (int x = 0; x < frame.Width; ++x) {
                const std::uint64_t target_x = std::uint64_t(frame.Left) + std::uint64_t(x);
                if (target_x >= canvas_width) break;
                const int index = line[static_cast<std::size_t>(x)];
                // A transparent index, or one past the colour table, leaves the canvas clear.
                if (index == transparent || index >= colours->ColorCount) continue;
                const GifColorType& colour = colours->Colors[index];
                std::uint8_t* p = row + target_x * 4;
                p[0] = colour.Red;
                p[1] = colour.Green;
                p[2] = colour.Blue;
                p[3] = 255;
            }
        }
    }
    return image;
}

Result<DecodedImage> decode_gif(std::string_view bytes, DecodeTurn& turn) {
    GifSource source{bytes};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, read_gif_bytes, &error));
    if (!gif) return fail_with("not a GIF image");
    if (!within_pixel_limit(static_cast<std::uint64_t>(std::max(0, gif->SWidth)),
                            static_cast<std::uint64_t>(std::max(0, gif->SHeight)))) {
        return fail_with("image too large");
    }
    return gif_first_frame(gif.get(), turn);
}

// ---- WebP: libwebp with its demuxer; the first frame decoded into the canvas. ----

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

Result<DecodedImage> decode_webp(std::string_view bytes, DecodeTurn& turn) {
    WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) return fail_with("not a WebP image");
    const std::uint32_t canvas_width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t canvas_height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    if (!within_pixel_limit(canvas_width, canvas_height)) return fail_with("image too large");
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return fail_with("no frame");
    const std::uint64_t x_offset = static_cast<std::uint64_t>(std::max(0, frame.x_offset));
    const std::uint64_t y_offset = static_cast<std::uint64_t>(std::max(0, frame.y_offset));
    const std::uint64_t frame_width = static_cast<std::uint64_t>(std::max(0, frame.width));
    const std::uint64_t frame_height = static_cast<std::uint64_t>(std::max(0, frame.height));
    int stream_width = 0, stream_height = 0;
    const bool fits = frame_width > 0 && frame_height > 0 && x_offset + frame_width <= canvas_width &&
                      y_offset + frame_height <= canvas_height &&
                      WebPGetInfo(frame.fragment.bytes, frame.fragment.size, &stream_width, &stream_height) &&
                      std::uint64_t(stream_width) == frame_width && std::uint64_t(stream_height) == frame_height;
    if (!fits) {
        WebPDemuxReleaseIterator(&frame);
        return fail_with("cannot decode");
    }
    // The first frame of an animation may cover only part of the canvas; the rest of the
    // canvas stays transparent. The frame is decoded in place, row stride of the canvas.
    turn = decode_turn(canvas_width, canvas_height);
    DecodedImage image = blank_canvas(canvas_width, canvas_height);
    const std::size_t stride = std::size_t{canvas_width} * 4;
    std::uint8_t* target = image.rgba.data() + y_offset * stride + x_offset * 4;
    const std::size_t room = image.rgba.size() - static_cast<std::size_t>(target - image.rgba.data());
    const bool decoded = WebPDecodeRGBAInto(frame.fragment.bytes, frame.fragment.size, target, room,
                                            static_cast<int>(stride)) != nullptr;
    WebPDemuxReleaseIterator(&frame);
    if (!decoded) return fail_with("cannot decode");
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

namespace {

// The caller holds the turn of a large decode for as long as the full-size pixels live.
Result<DecodedImage> decode_any(std::string_view bytes, DecodeTurn& turn) {
    switch (recognise(bytes)) {
        case Format::Png:
            return decode_png(bytes, turn);
        case Format::Jpeg:
            return decode_jpeg(bytes, turn);
        case Format::Gif:
            return decode_gif(bytes, turn);
        case Format::Webp:
            return decode_webp(bytes, turn);
        case Format::Unknown:
            break;
    }
    return fail_with("unknown image format");
}

}  // namespace

Result<DecodedImage> decode_image(std::string_view bytes) {
    DecodeTurn turn;
    return decode_any(bytes, turn);
}

Result<DecodedImage> decode_image_to_fit(std::string_view bytes, std::uint32_t limit) {
    DecodeTurn turn;
    auto image = decode_any(bytes, turn);
    if (!image) return image;
    return reduce_to_fit(std::move(image).value(), limit);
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
