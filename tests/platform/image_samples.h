// Small encoded images for the decoding and image-cache tests, made on the spot:
// PNG through libpng, JPEG through libjpeg-turbo, WebP through libwebp, GIF written by
// hand.
#pragma once

#include <cstdint>
#include <cstdio>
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

// A baseline JPEG (progressive when asked) of the gradient, or of the given colour space
// (JCS_CMYK writes the four channels of rgba as C, M, Y and K).
inline std::string encode_jpeg(int width, int height, bool progressive = false, J_COLOR_SPACE space = JCS_EXT_RGBA,
                               const std::vector<std::uint8_t>* pixels = nullptr) {
    const std::vector<std::uint8_t> gradient = gradient_rgba(width, height);
    const std::vector<std::uint8_t>& rgba = pixels ? *pixels : gradient;
    const int components = space == JCS_GRAYSCALE ? 1 : 4;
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
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(rgba.data() + std::size_t{encoder.next_scanline} * width * components);
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    free(buffer);
    return out;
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

inline std::string encode_gif(const GifFrame& frame, std::vector<GifPixelType> indices) {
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
    for (int pass = 0; pass < (frame.interlaced ? 4 : 1); ++pass) {
        for (int y = frame.interlaced ? kFirstRow[pass] : 0; y < frame.height; y += frame.interlaced ? kRowStep[pass] : 1) {
            EGifPutLine(gif, indices.data() + std::size_t(y) * frame.width, frame.width);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(colours);
    return out;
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

}  // namespace halvic::testing
