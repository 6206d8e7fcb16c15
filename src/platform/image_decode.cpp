#include "platform/image_decode.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "platform/area_reduction.h"

// Every image comes from outside (any user may post any image URL), so it is decoded by
// the maintained libraries only: libpng, libjpeg-turbo, giflib and libwebp. Each decoder
// reads the size from the header first; an image above the pixel limit is refused before
// any pixel memory is taken. The pixels then come row by row, straight into the one
// output buffer, or into the reduction when the image is to be made smaller.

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
// never hold more than one large decode's memory between them (a full-size canvas, or a
// decoder's own buffers: a progressive JPEG's coefficients, a lossless WebP's pixels);
// small ones run freely.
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

// Where the decoded rows go: straight into the canvas when the image keeps its size, or
// into the area reduction when it is larger than the limit, so that its pixels never
// exist at full size.
class DecodeTarget {
public:
    DecodeTarget(std::uint32_t width, std::uint32_t height, std::uint32_t limit, RowOrder order) : width_(width) {
        const PixelSize fitted = fitted_size(width, height, limit);
        if (fitted == PixelSize{width, height}) {
            canvas_ = blank_canvas(width, height);
        } else {
            reduction_.emplace(PixelSize{width, height}, fitted, order);
        }
    }

    // The full-size canvas, or none while reducing.
    DecodedImage* canvas() { return reduction_ ? nullptr : &canvas_; }

    // The pixels (x + k * step, y) for k < count, all inside the image.
    void put_pixels(std::uint32_t y, std::uint32_t x, std::uint32_t step, const std::uint8_t* rgba,
                    std::uint32_t count) {
        if (reduction_) {
            reduction_->add_pixels(y, x, step, rgba, count);
            return;
        }
        std::uint8_t* row = canvas_.rgba.data() + std::size_t{y} * width_ * 4;
        if (step == 1) {
            std::memcpy(row + std::size_t{x} * 4, rgba, std::size_t{count} * 4);
            return;
        }
        for (std::uint32_t k = 0; k < count; ++k) {
            std::memcpy(row + (std::size_t{x} + std::size_t{k} * step) * 4, rgba + std::size_t{k} * 4, 4);
        }
    }

    DecodedImage finish() { return reduction_ ? reduction_->finish() : std::move(canvas_); }

private:
    std::uint32_t width_;
    DecodedImage canvas_;
    std::optional<AreaReduction> reduction_;
};

// ---- PNG: libpng, row by row. Its errors end in longjmp, so the functions that call it
// hold plain C data only. ----

struct PngSession {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void png_ignore_warning(png_structp, png_const_charp) {}

void png_read_memory(png_structp png, png_bytep out, std::size_t wanted) {
    auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
    if (session->size < wanted) png_error(png, "read beyond end of data");
    std::memcpy(out, session->data, wanted);
    session->data += wanted;
    session->size -= wanted;
}

bool png_read_header(PngSession& session) {
    if (setjmp(png_jmpbuf(session.png))) return false;
    png_set_benign_errors(session.png, 1);
    png_read_info(session.png, session.info);
    return true;
}

// The transformations of libpng's simplified reader for 8-bit RGBA, in its order, so that
// the pixels are the ones it gives: palettes, low bit depths and tRNS expanded, grey made
// RGB, 16 bits scaled to 8, an opaque alpha added, and the gamma of the file (without one:
// sRGB for 8-bit samples, linear for 16-bit ones) converted to sRGB.
bool png_choose_rgba(PngSession& session, std::size_t& row_bytes) {
    if (setjmp(png_jmpbuf(session.png))) return false;
    png_structp png = session.png;
    png_infop info = session.info;
    const int colour = png_get_color_type(png, info);
    const bool sixteen = png_get_bit_depth(png, info) == 16;
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, sixteen ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);
    if (sixteen) png_set_scale_16(png);
    if (!alpha) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_read_update_info(png, info);
    row_bytes = png_get_rowbytes(png, info);
    return png_get_bit_depth(png, info) == 8 && png_get_channels(png, info) == 4;
}

// An interlaced image comes in seven passes, each a smaller image of every few pixels;
// libpng's own deinterlacing would need the whole image, so each pass row goes to the
// target as it is, at its place. The row buffer holds a full-width row (libpng copies
// that much).
bool png_read_rows(PngSession& session, DecodeTarget& target, unsigned char* row) {
    if (setjmp(png_jmpbuf(session.png))) return false;
    png_structp png = session.png;
    const png_uint_32 width = png_get_image_width(png, session.info);
    const png_uint_32 height = png_get_image_height(png, session.info);
    if (png_get_interlace_type(png, session.info) != PNG_INTERLACE_ADAM7) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, row, nullptr);
            target.put_pixels(y, 0, 1, row, width);
        }
        return true;
    }
    for (int pass = 0; pass < 7; ++pass) {
        const png_uint_32 columns = PNG_PASS_COLS(width, pass);
        const png_uint_32 rows = PNG_PASS_ROWS(height, pass);
        if (columns == 0 || rows == 0) continue;  // an empty pass has no data
        for (png_uint_32 r = 0; r < rows; ++r) {
            png_read_row(png, row, nullptr);
            target.put_pixels(PNG_ROW_FROM_PASS_ROW(r, pass), PNG_COL_FROM_PASS_COL(0, pass),
                              1u << PNG_PASS_COL_SHIFT(pass), row, columns);
        }
    }
    return true;
}

Result<DecodedImage> decode_png(std::string_view bytes, std::uint32_t limit) {
    PngSession session;
    session.data = reinterpret_cast<const unsigned char*>(bytes.data());
    session.size = bytes.size();
    session.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_ignore_warning);
    if (!session.png) return fail_with("cannot decode");
    session.info = png_create_info_struct(session.png);
    png_set_read_fn(session.png, &session, png_read_memory);
    Result<DecodedImage> outcome = fail_with("not a PNG image");
    std::size_t row_bytes = 0;
    if (session.info && png_read_header(session)) {
        const png_uint_32 width = png_get_image_width(session.png, session.info);
        const png_uint_32 height = png_get_image_height(session.png, session.info);
        const bool interlaced = png_get_interlace_type(session.png, session.info) == PNG_INTERLACE_ADAM7;
        if (!within_pixel_limit(width, height)) {
            outcome = fail_with("image too large");
        } else if (!png_choose_rgba(session, row_bytes) || row_bytes < std::size_t{width} * 4) {
            outcome = fail_with("cannot decode");
        } else {
            const DecodeTurn turn = decode_turn(width, height);
            std::vector<unsigned char> row(row_bytes);
            DecodeTarget target(width, height, limit, interlaced ? RowOrder::AnyOrder : RowOrder::TopToBottom);
            if (png_read_rows(session, target, row.data())) {
                outcome = target.finish();
            } else {
                outcome = fail_with("cannot decode");
            }
        }
    }
    png_destroy_read_struct(&session.png, session.info ? &session.info : nullptr, nullptr);
    return outcome;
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

bool jpeg_read_rows(JpegSession& session, DecodeTarget& target, unsigned char* row, std::uint32_t width,
                    std::uint32_t height) {
    if (setjmp(session.jump)) return false;
    jpeg_decompress_struct& decoder = session.decoder;
    if (!jpeg_start_decompress(&decoder)) return false;
    if (decoder.output_width != width || decoder.output_height != height || decoder.output_components != 4) {
        return false;
    }
    const bool cmyk = decoder.out_color_space == JCS_CMYK;
    const bool inverted = decoder.saw_Adobe_marker != 0;
    while (decoder.output_scanline < height) {
        const std::uint32_t y = decoder.output_scanline;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&decoder, rows, 1) != 1) return false;
        if (cmyk) cmyk_row_to_rgba(row, width, inverted);
        target.put_pixels(y, 0, 1, row, width);
    }
    return true;
}

Result<DecodedImage> decode_jpeg(std::string_view bytes, std::uint32_t limit) {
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
            const DecodeTurn turn = decode_turn(width, height);
            std::vector<unsigned char> row(std::size_t{width} * 4);
            // Scanlines come out top to bottom, also from a progressive file (whose
            // coefficients libjpeg holds within kMaxJpegWorkingMemory).
            DecodeTarget target(width, height, limit, RowOrder::TopToBottom);
            if (jpeg_read_rows(session, target, row.data(), width, height)) {
                outcome = target.finish();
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

Result<DecodedImage> gif_first_frame(GifFileType* gif, std::uint32_t limit) {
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
    const DecodeTurn turn = decode_turn(canvas_width, canvas_height);
    DecodeTarget target(canvas_width, canvas_height, limit, frame.Interlace ? RowOrder::AnyOrder : RowOrder::TopToBottom);
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    // The part of each line that lies on the canvas; the canvas around the frame stays
    // transparent.
    const auto left = static_cast<std::uint32_t>(frame.Left);
    const std::uint32_t visible =
        left < canvas_width ? std::min(static_cast<std::uint32_t>(frame.Width), canvas_width - left) : 0;
    std::vector<std::uint8_t> rgba(std::size_t{visible} * 4);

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
            if (target_y >= canvas_height || visible == 0) continue;
            for (std::uint32_t x = 0; x < visible; ++x) {
                const int index = line[x];
                std::uint8_t* p = rgba.data() + std::size_t{x} * 4;
                // A transparent index, or one past the colour table, leaves the canvas clear.
                if (index == transparent || index >= colours->ColorCount) {
                    std::memset(p, 0, 4);
                    continue;
                }
                const GifColorType& colour = colours->Colors[index];
                p[0] = colour.Red;
                p[1] = colour.Green;
                p[2] = colour.Blue;
                p[3] = 255;
            }
            target.put_pixels(static_cast<std::uint32_t>(target_y), left, 1, rgba.data(), visible);
        }
    }
    return target.finish();
}

Result<DecodedImage> decode_gif(std::string_view bytes, std::uint32_t limit) {
    GifSource source{bytes};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, read_gif_bytes, &error));
    if (!gif) return fail_with("not a GIF image");
    if (!within_pixel_limit(static_cast<std::uint64_t>(std::max(0, gif->SWidth)),
                            static_cast<std::uint64_t>(std::max(0, gif->SHeight)))) {
        return fail_with("image too large");
    }
    return gif_first_frame(gif.get(), limit);
}

// ---- WebP: libwebp with its demuxer; the first frame on a transparent canvas. ----

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// libwebp writes a frame only into one buffer of the frame's full size (its incremental
// decoder too), so a frame larger than this is decoded in bands of rows cropped out of
// it, one band after another through one buffer. Each band is decoded from the top of the
// frame down to its last row: the bands cost time, not memory.
constexpr std::size_t kWebpBandBytes = std::size_t{32} << 20;

// libwebp upsamples chroma between rows and treats the first and last rows of a crop as
// the picture's edge, so each band is cropped two rows larger on both sides and those
// rows are dropped; crops start on even rows, which libwebp requires.
//
// It also leaves out the rows above a crop when it unfilters an alpha plane that is
// palette-coded and filtered horizontally, although the first pixel of each row is
// predicted from the one above: then every alpha value of the band is off by one
// constant (mod 256). The last row a band keeps is decoded again by the next band, which
// shows the constant; a band that differs from its neighbour in any other way fails.
bool decode_webp_in_bands(const WebPData& frame, std::uint32_t width, std::uint32_t height, std::uint32_t left,
                          std::uint32_t top, DecodeTarget& target) {
    const std::size_t row_bytes = std::size_t{width} * 4;
    const auto band_rows = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kWebpBandBytes / row_bytes, 2, height + std::size_t{1}) & ~std::size_t{1});
    const bool whole = band_rows >= height;
    std::vector<std::uint8_t> band(row_bytes * std::min<std::size_t>(height, band_rows + std::size_t{4}));
    std::vector<std::uint8_t> shared_row(row_bytes);
    for (std::uint32_t kept = 0; kept < height; kept += band_rows) {
        const std::uint32_t kept_end = std::min(height, kept + band_rows);
        const std::uint32_t crop_top = kept == 0 ? 0 : kept - 2;
        const std::uint32_t crop_bottom = std::min(height, kept_end + 2);
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) return false;
        if (!whole) {
            config.options.use_cropping = 1;
            config.options.crop_left = 0;
            config.options.crop_top = static_cast<int>(crop_top);
            config.options.crop_width = static_cast<int>(width);
            config.options.crop_height = static_cast<int>(crop_bottom - crop_top);
        }
        config.output.colorspace = MODE_RGBA;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = band.data();
        config.output.u.RGBA.stride = static_cast<int>(row_bytes);
        config.output.u.RGBA.size = band.size();
        const bool decoded = WebPDecode(frame.bytes, frame.size, &config) == VP8_STATUS_OK;
        WebPFreeDecBuffer(&config.output);
        if (!decoded) return false;
        auto row_at = [&](std::uint32_t y) { return band.data() + std::size_t{y - crop_top} * row_bytes; };
        if (kept > 0) {
            const std::uint8_t offset = static_cast<std::uint8_t>(shared_row[3] - row_at(kept - 1)[3]);
            if (offset != 0) {
                for (std::size_t i = 3; i < std::size_t{crop_bottom - crop_top} * row_bytes; i += 4) band[i] += offset;
            }
            if (!std::equal(shared_row.begin(), shared_row.end(), row_at(kept - 1))) return false;
        }
        for (std::uint32_t y = kept; y < kept_end; ++y) target.put_pixels(top + y, left, 1, row_at(y), width);
        std::copy_n(row_at(kept_end - 1), row_bytes, shared_row.begin());
    }
    return true;
}

Result<DecodedImage> decode_webp(std::string_view bytes, std::uint32_t limit) {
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
    // canvas stays transparent.
    const DecodeTurn turn = decode_turn(canvas_width, canvas_height);
    DecodeTarget target(canvas_width, canvas_height, limit, RowOrder::TopToBottom);
    bool decoded = false;
    if (DecodedImage* canvas = target.canvas()) {
        // At full size the frame is decoded in place, with the canvas's row stride.
        const std::size_t stride = std::size_t{canvas_width} * 4;
        std::uint8_t* at = canvas->rgba.data() + y_offset * stride + x_offset * 4;
        const std::size_t room = canvas->rgba.size() - static_cast<std::size_t>(at - canvas->rgba.data());
        decoded = WebPDecodeRGBAInto(frame.fragment.bytes, frame.fragment.size, at, room, static_cast<int>(stride)) !=
                  nullptr;
    } else {
        decoded = decode_webp_in_bands(frame.fragment, static_cast<std::uint32_t>(frame_width),
                                       static_cast<std::uint32_t>(frame_height), static_cast<std::uint32_t>(x_offset),
                                       static_cast<std::uint32_t>(y_offset), target);
    }
    WebPDemuxReleaseIterator(&frame);
    if (!decoded) return fail_with("cannot decode");
    return target.finish();
}

Result<DecodedImage> decode_any(std::string_view bytes, std::uint32_t limit) {
    switch (recognise(bytes)) {
        case Format::Png:
            return decode_png(bytes, limit);
        case Format::Jpeg:
            return decode_jpeg(bytes, limit);
        case Format::Gif:
            return decode_gif(bytes, limit);
        case Format::Webp:
            return decode_webp(bytes, limit);
        case Format::Unknown:
            break;
    }
    return fail_with("unknown image format");
}

}  // namespace

Result<DecodedImage> decode_image(std::string_view bytes) {
    return decode_any(bytes, std::numeric_limits<std::uint32_t>::max());
}

Result<DecodedImage> decode_image_to_fit(std::string_view bytes, std::uint32_t limit) {
    return decode_any(bytes, limit);
}

}  // namespace halvic
