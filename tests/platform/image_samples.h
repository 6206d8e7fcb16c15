// Small encoded images for the decoding and image-cache tests, made on the spot:
// PNG through libpng, JPEG through libjpeg-turbo, WebP through libwebp, GIF written by
// hand.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

namespace halvic::testing {

// Row-major RGBA where pixel (x, y) has red x % 256, green y % 256, blue 77, opaque.
inline std::vector<std::uint8_t> gradient_rgba(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            p[0] = static_cast<std::uint8_t>(x % 256);
            p[1] = static_cast<std::uint8_t>(y % 256);
            p[2] = 77;
            p[3] = 255;
        }
    }
    return rgba;
}

inline std::string encode_png(int width, int height, const std::vector<std::uint8_t>& rgba) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}
inline std::string encode_png(int width, int height) { return encode_png(width, height, gradient_rgba(width, height)); }

// A baseline JPEG (progressive when asked) whose rows row_of fills, each with
// `components` samples a pixel in the given colour space.
inline std::string encode_jpeg_rows(int width, int height, bool progressive, J_COLOR_SPACE space, int components,
                                    const std::function<void(int y, JSAMPLE* row)>& row_of) {
    jpeg_compress_struct encoder{};
    jpeg_error_mgr errors{};
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = static_cast<JDIMENSION>(width);
    encoder.image_height = static_cast<JDIMENSION>(height);
    encoder.input_components = components;
    encoder.in_color_space = space;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 90, TRUE);
    if (progressive) jpeg_simple_progression(&encoder);
    jpeg_start_compress(&encoder, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * components);
    while (encoder.next_scanline < encoder.image_height) {
        row_of(static_cast<int>(encoder.next_scanline), row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    free(buffer);
    return out;
}

// A baseline JPEG (progressive when asked) of the gradient, or of the given colour space
// (JCS_CMYK writes the four channels of rgba as C, M, Y and K).
inline std::string encode_jpeg(int width, int height, bool progressive = false, J_COLOR_SPACE space = JCS_EXT_RGBA,
                               const std::vector<std::uint8_t>* pixels = nullptr) {
    const std::vector<std::uint8_t> gradient = gradient_rgba(width, height);
    const std::vector<std::uint8_t>& rgba = pixels ? *pixels : gradient;
    const int components = space == JCS_GRAYSCALE ? 1 : 4;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * components;
    return encode_jpeg_rows(width, height, progressive, space, components, [&](int y, JSAMPLE* row) {
        std::copy_n(rgba.data() + static_cast<std::size_t>(y) * row_bytes, row_bytes, row);
    });
}

inline std::string encode_webp(int width, int height) {
    const auto rgba = gradient_rgba(width, height);
    std::uint8_t* output = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &output);
    std::string out(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    return out;
}

// The colours of encode_gif's table: red, green, blue, white.
inline const GifColorType kGifColours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// A GIF of one frame (indices row by row into kGifColours) at the given place on its
// canvas; interlaced when asked, with an optional transparent index.
struct GifFrame {
    int canvas_width, canvas_height, left, top, width, height;
    bool interlaced = false;
    int transparent = -1;
};

inline int append_gif_bytes(GifFileType* gif, const GifByteType* data, int size) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
    return size;
}

// The frame's rows filled by row_of (indices into kGifColours).
inline std::string encode_gif_rows(const GifFrame& frame, const std::function<void(int y, GifPixelType* line)>& row_of) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, append_gif_bytes, &error);
    if (!gif) return {};
    EGifSetGifVersion(gif, true);
    ColorMapObject* colours = GifMakeMapObject(4, kGifColours);
    EGifPutScreenDesc(gif, frame.canvas_width, frame.canvas_height, 2, 0, colours);
    if (frame.transparent >= 0) {
        GraphicsControlBlock control{};
        control.TransparentColor = frame.transparent;
        GifByteType block[4];
        const std::size_t length = EGifGCBToExtension(&control, block);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block);
    }
    EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, nullptr);
    // An interlaced frame is written in its four passes.
    static constexpr int kFirstRow[] = {0, 4, 2, 1};
    static constexpr int kRowStep[] = {8, 8, 4, 2};
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.width));
    for (int pass = 0; pass < (frame.interlaced ? 4 : 1); ++pass) {
        for (int y = frame.interlaced ? kFirstRow[pass] : 0; y < frame.height; y += frame.interlaced ? kRowStep[pass] : 1) {
            row_of(y, line.data());
            EGifPutLine(gif, line.data(), frame.width);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(colours);
    return out;
}

inline std::string encode_gif(const GifFrame& frame, std::vector<GifPixelType> indices) {
    return encode_gif_rows(frame, [&](int y, GifPixelType* line) {
        std::copy_n(indices.data() + std::size_t(y) * frame.width, frame.width, line);
    });
}

inline std::string encode_lossy_webp(int width, int height) {
    const auto rgba = gradient_rgba(width, height);
    std::uint8_t* output = nullptr;
    const std::size_t size = WebPEncodeRGBA(rgba.data(), width, height, width * 4, 90, &output);
    std::string out(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    return out;
}

// A 2 x 1 GIF with two frames: the first red and blue, the second all white.
inline std::string two_frame_gif() {
    const unsigned char bytes[] = {
        'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0xF1, 0, 0,  // screen 2x1, 4-colour table
        0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0,     // red, blue, white, black
        0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0,                       // frame 1
        2, 2, 0x44, 0x0A, 0,                                   // codes: clear, 0, 1, end
        0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0,                       // frame 2
        2, 2, 0x94, 0x0A, 0,                                   // codes: clear, 2, 2, end
        0x3B};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The first bytes of a PNG whose header claims the given size (no pixel data follows).
inline std::string png_header_only(std::uint32_t width, std::uint32_t height) {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string ihdr = "IHDR" + be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : ihdr) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc ^ 0xFFFFFFFFu);
}

// A PNG of any kind, written by libpng row by row: row_of fills each row in the file's
// own sample layout (bytes as png_write_row takes them, 16-bit samples big-endian).
struct PngLayout {
    std::uint32_t width = 1, height = 1;
    int colour_type = PNG_COLOR_TYPE_RGBA;
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<png_color> palette = {};
    std::vector<png_byte> palette_alpha = {};  // a tRNS chunk for the palette
    const png_color_16* transparent = nullptr;  // a tRNS colour for grey or RGB
    double gamma = 0;                           // a gAMA chunk when not 0
};

inline void append_png_bytes(png_structp png, png_bytep data, std::size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

inline void flush_png_bytes(png_structp) {}

inline bool write_png_rows(png_structp png, png_infop info, const PngLayout& layout,
                           const std::function<void(std::uint32_t y, std::vector<std::uint8_t>& row)>& row_of,
                           std::vector<std::uint8_t>& row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, layout.width, layout.height, layout.bit_depth, layout.colour_type,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty()) png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
    if (!layout.palette_alpha.empty() || layout.transparent) {
        png_set_tRNS(png, info, layout.palette_alpha.empty() ? nullptr : layout.palette_alpha.data(),
                     layout.transparent ? 1 : static_cast<int>(layout.palette_alpha.size()), layout.transparent);
    }
    if (layout.gamma != 0) png_set_gAMA(png, info, layout.gamma);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    row.resize(png_get_rowbytes(png, info));
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t y = 0; y < layout.height; ++y) {
            row_of(y, row);
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    return true;
}

inline std::string encode_png_rows(const PngLayout& layout,
                                   const std::function<void(std::uint32_t y, std::vector<std::uint8_t>& row)>& row_of) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append_png_bytes, flush_png_bytes);
    std::vector<std::uint8_t> row;
    const bool written = write_png_rows(png, info, layout, row_of, row);
    png_destroy_write_struct(&png, &info);
    return written ? out : std::string();
}

// RGBA as WebP through libwebp's fastest settings (large test images encode quickly).
inline std::string encode_webp_quickly(int width, int height, const std::vector<std::uint8_t>& rgba, bool lossless) {
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = lossless ? 1 : 0;
    config.method = 0;
    config.quality = lossless ? 0 : 90;
    config.exact = 1;  // keep the colour under transparent pixels
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.width = width;
    picture.height = height;
    picture.use_argb = lossless ? 1 : 0;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    std::string out;
    if (WebPPictureImportRGBA(&picture, rgba.data(), width * 4) && WebPEncode(&config, &picture)) {
        out.assign(reinterpret_cast<const char*>(writer.mem), writer.size);
    }
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return out;
}

// A lossy WebP of one flat colour (given as Y, U and V, and an alpha below 255 for a
// translucent one), made from planes rather than from RGBA so that a large one needs 1.5
// bytes a pixel (2.5 with alpha) to make.
inline std::string flat_lossy_webp(int width, int height, std::uint8_t y, std::uint8_t u, std::uint8_t v,
                                   std::uint8_t alpha = 255) {
    WebPConfig config;
    WebPConfigInit(&config);
    config.method = 0;
    config.quality = 50;
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.width = width;
    picture.height = height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (alpha != 255) picture.colorspace = WEBP_YUV420A;
    std::string out;
    if (WebPPictureAlloc(&picture)) {
        std::fill_n(picture.y, static_cast<std::size_t>(picture.y_stride) * height, y);
        std::fill_n(picture.u, static_cast<std::size_t>(picture.uv_stride) * ((height + 1) / 2), u);
        std::fill_n(picture.v, static_cast<std::size_t>(picture.uv_stride) * ((height + 1) / 2), v);
        if (picture.a) std::fill_n(picture.a, static_cast<std::size_t>(picture.a_stride) * height, alpha);
        if (WebPEncode(&config, &picture)) out.assign(reinterpret_cast<const char*>(writer.mem), writer.size);
    }
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return out;
}

inline std::string le_bytes(std::uint32_t value, int count) {
    std::string out;
    for (int k = 0; k < count; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
    return out;
}

inline std::string riff_chunk(const std::string& name, const std::string& payload) {
    std::string chunk = name + le_bytes(static_cast<std::uint32_t>(payload.size()), 4) + payload;
    if (payload.size() % 2) chunk.push_back('\0');
    return chunk;
}

inline std::string riff_webp(const std::string& chunks) {
    return "RIFF" + le_bytes(static_cast<std::uint32_t>(4 + chunks.size()), 4) + "WEBP" + chunks;
}

// A lossless WebP of one colour, written by hand: five prefix codes of a single symbol
// each, so that every pixel is a literal of no bits, and a file of a few dozen bytes
// declares any size up to 16384 x 16384.
inline std::string flat_lossless_webp(std::uint32_t width, std::uint32_t height, const std::uint8_t (&rgba)[4]) {
    std::string bits;
    std::uint64_t pending = 0;
    int count = 0;
    auto put = [&](std::uint32_t value, int width_in_bits) {  // least significant bit first
        pending |= std::uint64_t{value} << count;
        count += width_in_bits;
        for (; count >= 8; count -= 8, pending >>= 8) bits.push_back(static_cast<char>(pending & 0xFF));
    };
    put(0x2F, 8);  // signature
    put(width - 1, 14);
    put(height - 1, 14);
    put(rgba[3] != 255, 1);  // alpha is used
    put(0, 3);               // version
    put(0, 1);               // no transform
    put(0, 1);               // no colour cache
    put(0, 1);               // one group of prefix codes
    // Green, red, blue, alpha and the distance code, each a simple code of one symbol.
    for (std::uint32_t symbol : {std::uint32_t{rgba[1]}, std::uint32_t{rgba[0]}, std::uint32_t{rgba[2]},
                                 std::uint32_t{rgba[3]}, std::uint32_t{0}}) {
        put(1, 1);  // simple
        put(0, 1);  // one symbol
        if (symbol < 2) {
            put(0, 1);
            put(symbol, 1);
        } else {
            put(1, 1);
            put(symbol, 8);
        }
    }
    if (count > 0) bits.push_back(static_cast<char>(pending & 0xFF));
    return riff_webp(riff_chunk("VP8L", bits));
}

// An animation whose first frame is the given still WebP (a file of one VP8L or VP8 chunk)
// at (left, top) on a larger canvas; both offsets even.
inline std::string animated_webp(std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t left,
                                 std::uint32_t top, std::uint32_t frame_width, std::uint32_t frame_height,
                                 const std::string& still) {
    const std::string frame_chunks = still.substr(12);  // without the RIFF header
    const std::string vp8x = std::string("\x12\0\0\0", 4) + le_bytes(canvas_width - 1, 3) + le_bytes(canvas_height - 1, 3);
    const std::string anim = le_bytes(0, 4) + le_bytes(0, 2);
    const std::string anmf = le_bytes(left / 2, 3) + le_bytes(top / 2, 3) + le_bytes(frame_width - 1, 3) +
                             le_bytes(frame_height - 1, 3) + le_bytes(100, 3) + std::string(1, '\0') + frame_chunks;
    return riff_webp(riff_chunk("VP8X", vp8x) + riff_chunk("ANIM", anim) + riff_chunk("ANMF", anmf));
}

}  // namespace halvic::testing
