// Small encoded images for the decoding and image-cache tests, made on the spot:
// PNG and JPEG through stb_image_write, WebP through libwebp, GIF written by hand.
// Include in one source file per test executable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <webp/encode.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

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

inline void append_to_string(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

inline std::string encode_png(int width, int height, const std::vector<std::uint8_t>& rgba) {
    std::string out;
    stbi_write_png_to_func(append_to_string, &out, width, height, 4, rgba.data(), width * 4);
    return out;
}
inline std::string encode_png(int width, int height) { return encode_png(width, height, gradient_rgba(width, height)); }

inline std::string encode_jpeg(int width, int height) {
    std::string out;
    const auto rgba = gradient_rgba(width, height);
    stbi_write_jpg_to_func(append_to_string, &out, width, height, 4, rgba.data(), 90);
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
