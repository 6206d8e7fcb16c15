// Images from outside that are crafted, cut short or damaged: each fails cleanly, and one
// that claims more pixels than the limit is refused before its pixels are allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sys/resource.h>
#include <thread>

#include "image_samples.h"
#include "platform/image_decode.h"

namespace halvic {
namespace {

using testing::encode_gif;
using testing::encode_jpeg;
using testing::encode_lossy_webp;
using testing::encode_png;
using testing::encode_webp;
using testing::GifFrame;

std::string bytes_of(std::initializer_list<unsigned char> bytes) {
    return std::string(reinterpret_cast<const char*>(std::data(bytes)), bytes.size());
}

void put_be16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

// A JPEG whose frame header (SOF0 or SOF2) claims the given size.
std::string jpeg_claiming(std::uint16_t width, std::uint16_t height, bool progressive = false) {
    std::string jpeg = encode_jpeg(8, 8, progressive);
    const std::string marker = progressive ? "\xFF\xC2" : "\xFF\xC0";
    const std::size_t at = jpeg.find(marker);
    if (at == std::string::npos) return {};
    put_be16(jpeg, at + 5, height);
    put_be16(jpeg, at + 7, width);
    return jpeg;
}

// A lossless WebP whose VP8L header claims the given size (each side at most 16384).
std::string webp_claiming(std::uint32_t width, std::uint32_t height) {
    std::string webp = encode_webp(4, 4);
    // RIFF header (12), chunk header (8), then the signature byte 0x2F and 32 bits of
    // width - 1 (14 bits), height - 1 (14 bits), alpha (1 bit) and version (3 bits).
    std::uint32_t packed = 0;
    for (int k = 0; k < 4; ++k) packed |= std::uint32_t(static_cast<unsigned char>(webp[21 + k])) << (8 * k);
    packed = (packed & 0xF0000000u) | ((width - 1) & 0x3FFF) | (((height - 1) & 0x3FFF) << 14);
    for (int k = 0; k < 4; ++k) webp[21 + k] = static_cast<char>(packed >> (8 * k));
    return webp;
}

// A GIF that declares the canvas and one frame, then ends.
std::string gif_claiming(std::uint16_t canvas_width, std::uint16_t canvas_height, std::uint16_t frame_width,
                         std::uint16_t frame_height) {
    auto le16 = [](std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    return "GIF89a" + le16(canvas_width) + le16(canvas_height) + bytes_of({0x80, 0, 0, 0, 0, 0, 255, 255, 255}) +
           "," + le16(0) + le16(0) + le16(frame_width) + le16(frame_height) + bytes_of({0, 2, 2, 0x44, 0x01, 0, 0x3B});
}

long peak_rss_kib() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(HostileImages, CraftedInputsFailWithBoundedMemory) {
    const std::vector<std::pair<const char*, std::string>> inputs = {
        // A Huffman table declaring 474 symbols: wrote out of bounds in the old decoder.
        {"nine-byte JPEG", bytes_of({0xff, 0xd8, 0xff, 0xc4, 0x01, 0xa2, 0x00, 0xea, 0xf0})},
        {"JPEG start alone", bytes_of({0xff, 0xd8, 0xff})},
        {"JPEG claiming 65500 x 65500", jpeg_claiming(65500, 65500)},
        {"progressive JPEG claiming 65500 x 65500", jpeg_claiming(65500, 65500, true)},
        {"JPEG claiming 16384 x 8193", jpeg_claiming(16384, 8193)},
        {"JPEG claiming a width of 0", jpeg_claiming(0, 8)},
        {"PNG claiming 100000 x 100000", testing::png_header_only(100000, 100000)},
        {"PNG claiming 16384 x 8193", testing::png_header_only(16384, 8193)},
        {"PNG claiming 2^31 x 1", testing::png_header_only(0x80000000u, 1)},
        {"PNG claiming 0 x 0", testing::png_header_only(0, 0)},
        {"GIF claiming 65535 x 65535", gif_claiming(65535, 65535, 1, 1)},
        {"GIF with a frame of 65535 x 65535", gif_claiming(1, 1, 65535, 65535)},
        {"GIF with a 0 x 0 canvas", gif_claiming(0, 0, 1, 1)},
        {"GIF header alone", "GIF89a"},
        {"GIF without a frame", gif_claiming(2, 2, 1, 1).substr(0, 19) + ";"},
        {"WebP claiming 16384 x 16384", webp_claiming(16384, 16384)},
        {"WebP claiming 16384 x 8193", webp_claiming(16384, 8193)},
        {"WebP with a VP8X canvas of 2^24 x 2^24",
         std::string("RIFF\x16\0\0\0WEBPVP8X\x0a\0\0\0", 20) + std::string(4, '\0') + std::string(6, '\xFF')},
    };
    const long before = peak_rss_kib();
    ::testing::internal::CaptureStderr();
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(bytes.empty());
        EXPECT_FALSE(decode_image(bytes).ok());
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the decoders print nothing";
    // The refused sizes are above 512 MiB; nothing near that was taken.
    EXPECT_LT(peak_rss_kib() - before, 64 * 1024);
}

TEST(HostileImages, DamagedPngFails) {
    const std::string png = encode_png(16, 16);
    std::string bad_crc = png;
    bad_crc[29] ^= 0x01;  // inside IHDR: its CRC no longer matches
    std::string bad_data = png;
    for (std::size_t k = 41; k < bad_data.size() - 16; ++k) bad_data[k] = '\x5A';  // inside IDAT
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"IHDR with a wrong CRC", bad_crc},
        {"garbled pixel data", bad_data},
        {"cut in the pixel data", png.substr(0, png.size() - 20)},
    };
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(decode_image(bytes).ok());
    }
}

TEST(HostileImages, CutImagesFail) {
    const std::vector<std::pair<const char*, std::string>> images = {
        {"png", encode_png(16, 16)},
        {"jpeg", encode_jpeg(16, 16)},
        {"progressive jpeg", encode_jpeg(16, 16, true)},
        {"gif", encode_gif({16, 16, 0, 0, 16, 16}, std::vector<GifPixelType>(256, 1))},
        {"webp", encode_webp(16, 16)},
        {"lossy webp", encode_lossy_webp(16, 16)},
    };
    for (const auto& [name, bytes] : images) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(decode_image(bytes).ok());
        // Everything up to the end of the pixel data (the last bytes of a GIF and a PNG
        // are their trailers, which the first frame does not need).
        for (std::size_t length : {bytes.size() / 4, bytes.size() / 2, bytes.size() - 14}) {
            EXPECT_FALSE(decode_image(bytes.substr(0, length)).ok()) << length << " of " << bytes.size();
        }
    }
}

// Every prefix and every single-byte change of small images of each format: whatever
// comes out is either a failure or an image whose buffer matches its size, also when it
// is reduced while decoding (the sanitizers watch the rest).
TEST(HostileImages, EveryPrefixAndByteChangeIsSafe) {
    const std::vector<std::string> images = {
        encode_png(5, 3),
        encode_jpeg(5, 3),
        encode_jpeg(5, 3, true),
        encode_gif({5, 3, 0, 0, 5, 3, true, 2}, std::vector<GifPixelType>(15, 3)),
        testing::two_frame_gif(),
        encode_webp(5, 3),
        encode_lossy_webp(5, 3),
    };
    auto check = [](const std::string& bytes) {
        auto image = decode_image(bytes);
        if (image.ok()) {
            ASSERT_EQ(image->rgba.size(), std::size_t{image->width} * image->height * 4);
        }
        auto reduced = decode_image_to_fit(bytes, 2);
        if (reduced.ok()) {
            ASSERT_LE(std::max(reduced->width, reduced->height), 2u);
            ASSERT_EQ(reduced->rgba.size(), std::size_t{reduced->width} * reduced->height * 4);
        }
    };
    for (const std::string& bytes : images) {
        for (std::size_t length = 0; length <= bytes.size(); ++length) check(bytes.substr(0, length));
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            for (unsigned char value : {0x00, 0xFF, 0x7F}) {
                std::string changed = bytes;
                changed[at] = static_cast<char>(value);
                check(changed);
            }
        }
    }
}

// A progressive JPEG whose last scan is repeated: each repeat is one more pass over the
// whole image.
std::string jpeg_with_repeated_last_scan(int repeats) {
    const std::string jpeg = encode_jpeg(8, 8, true);
    const std::size_t last_scan = jpeg.rfind("\xFF\xDA");
    const std::size_t end = jpeg.size() - 2;  // before the end marker
    std::string out = jpeg.substr(0, end);
    for (int k = 0; k < repeats; ++k) out += jpeg.substr(last_scan, end - last_scan);
    return out + jpeg.substr(end);
}

TEST(HostileImages, JpegScansAreBounded) {
    EXPECT_TRUE(decode_image(jpeg_with_repeated_last_scan(100)).ok());
    EXPECT_FALSE(decode_image(jpeg_with_repeated_last_scan(600)).ok());
}

TEST(HostileImages, ManyThreadsDecodeAtOnce) {
    const std::string jpeg = encode_jpeg(2100, 2100);  // above the size that takes turns
    const std::string png = encode_png(64, 64);
    std::vector<std::thread> threads;
    std::atomic<int> decoded{0};
    for (int k = 0; k < 6; ++k) {
        threads.emplace_back([&, k] {
            auto image = decode_image(k % 2 ? jpeg : png);
            if (image.ok()) ++decoded;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(decoded, 6);
}

}  // namespace
}  // namespace halvic
