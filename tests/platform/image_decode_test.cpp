// Image decoding: the four formats, the first frame of an animation, the pixel-memory
// limit checked before decoding, and the reduction to 960 x 960.
#include <gtest/gtest.h>

#include "image_samples.h"
#include "platform/image_decode.h"

namespace halvic {
namespace {

using testing::encode_jpeg;
using testing::encode_png;
using testing::encode_webp;
using testing::gradient_rgba;

TEST(FittedSize, Table) {
    struct Case {
        std::uint32_t width, height;
        PixelSize expected;
    };
    const std::vector<Case> cases = {
        {1920, 1080, {960, 540}}, {1000, 3000, {320, 960}}, {960, 960, {960, 960}}, {961, 961, {960, 960}},
        {961, 10, {960, 10}},     {100, 50, {100, 50}},     {1, 1, {1, 1}},         {5000, 1, {960, 1}},
        {1, 5000, {1, 960}},      {3000, 2, {960, 1}},      {2000, 1001, {960, 480}}, {1001, 2000, {480, 960}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitted_size(c.width, c.height), c.expected) << c.width << " x " << c.height;
    }
}

TEST(DecodeImage, EachFormatGivesRgbaOfItsSize) {
    const std::vector<std::pair<const char*, std::string>> images = {
        {"png", encode_png(7, 5)}, {"jpeg", encode_jpeg(7, 5)}, {"webp", encode_webp(7, 5)}};
    for (const auto& [name, bytes] : images) {
        auto image = decode_image(bytes);
        ASSERT_TRUE(image.ok()) << name;
        EXPECT_EQ(image->width, 7u) << name;
        EXPECT_EQ(image->height, 5u) << name;
        // This stops the test on a wrong size, since the next line reads into the buffer.
        ASSERT_EQ(image->rgba.size(), 7u * 5u * 4u) << name;
        EXPECT_EQ(image->rgba[3], 255) << name;
    }
    // Lossless formats keep the pixels exactly.
    EXPECT_EQ(decode_image(encode_png(7, 5))->rgba, gradient_rgba(7, 5));
    EXPECT_EQ(decode_image(encode_webp(7, 5))->rgba, gradient_rgba(7, 5));
}

TEST(DecodeImage, AnimatedGifGivesItsFirstFrame) {
    auto image = decode_image(testing::two_frame_gif());
    ASSERT_TRUE(image.ok());
    ASSERT_EQ(image->width, 2u);
    ASSERT_EQ(image->height, 1u);
    // Two pixels, red and blue, are the whole result, so nothing of the second frame is appended
    // or drawn over them.
    EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
}

// Within the rounding of a lossy format.
void expect_near_colour(const DecodedImage& image, std::size_t pixel, std::vector<int> rgba, int tolerance = 10) {
    // Pixels are counted row by row from the top left. The offset is not checked, so callers must
    // know that the buffer reaches that far.
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(image.rgba[pixel * 4 + k], rgba[k], tolerance) << "pixel " << pixel << " channel " << k;
    }
}

TEST(DecodeImage, JpegKindsGiveOpaqueRgba) {
    // Progressive, greyscale and Adobe CMYK (stored inverted) JPEGs of flat colours.
    auto progressive = decode_image(encode_jpeg(9, 7, true));
    ASSERT_TRUE(progressive.ok());
    EXPECT_EQ(progressive->width, 9u);
    EXPECT_EQ(progressive->height, 7u);
    expect_near_colour(*progressive, 0, {0, 0, 77, 255});

    const std::vector<std::uint8_t> grey(6 * 4, 200);
    auto greyscale = decode_image(encode_jpeg(6, 4, false, JCS_GRAYSCALE, &grey));
    ASSERT_TRUE(greyscale.ok());
    ASSERT_EQ(greyscale->rgba.size(), 6u * 4u * 4u);
    // Pixel 23 is the last of 6 x 4, which shows that the single channel was spread over the full
    // buffer.
    expect_near_colour(*greyscale, 23, {200, 200, 200, 255}, 2);

    std::vector<std::uint8_t> magenta;
    // Inverted storage means 255 is no ink and 0 is full ink. Read the other way round, the last
    // value would be full black and the result would be black instead of magenta.
    for (int k = 0; k < 8 * 8; ++k) magenta.insert(magenta.end(), {255, 0, 255, 255});  // no cyan, full magenta
    auto cmyk = decode_image(encode_jpeg(8, 8, false, JCS_CMYK, &magenta));
    ASSERT_TRUE(cmyk.ok());
    expect_near_colour(*cmyk, 0, {255, 0, 255, 255});
    expect_near_colour(*cmyk, 63, {255, 0, 255, 255});
}

TEST(DecodeImage, GifFrameLiesOnATransparentCanvas) {
    // A 3 x 9 interlaced frame at (1, 2) on a 5 x 12 canvas; index 3 is transparent.
    std::vector<GifPixelType> indices;
    // The left column changes from row to row to expose a wrong row order. Interlaced rows are
    // stored as 0, 8, 4, 2 and so on, so a decoder that kept that order would show colour 2 in the
    // second row instead of colour 1.
    for (int y = 0; y < 9; ++y) indices.insert(indices.end(), {GifPixelType(y % 3), 3, 2});
    auto image = decode_image(testing::encode_gif({5, 12, 1, 2, 3, 9, true, 3}, indices));
    ASSERT_TRUE(image.ok());
    ASSERT_EQ(image->width, 5u);
    ASSERT_EQ(image->height, 12u);
    // The row length of 5 is fixed here, so the size checks above must pass first. Pixel (4, 11)
    // starts at (11 * 5 + 4) * 4 = 236, the last four of 240 bytes.
    auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = image->rgba.data() + (std::size_t{y} * 5 + x) * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{0, 0, 0, 0})) << "outside the frame";
    EXPECT_EQ(pixel(4, 11), (std::vector<int>{0, 0, 0, 0})) << "outside the frame";
    for (std::uint32_t y = 0; y < 9; ++y) {
        const GifColorType& first = testing::kGifColours[y % 3];
        // The frame starts at (1, 2), so its row y lies on canvas row y + 2 and its three columns
        // are 1 to 3.
        EXPECT_EQ(pixel(1, y + 2), (std::vector<int>{first.Red, first.Green, first.Blue, 255})) << "row " << y;
        EXPECT_EQ(pixel(2, y + 2), (std::vector<int>{0, 0, 0, 0})) << "transparent index, row " << y;
        EXPECT_EQ(pixel(3, y + 2), (std::vector<int>{0, 0, 255, 255})) << "row " << y;
    }
}

TEST(DecodeImage, LossyWebpAndGreyPng) {
    auto lossy = decode_image(testing::encode_lossy_webp(10, 6));
    ASSERT_TRUE(lossy.ok());
    EXPECT_EQ(lossy->width, 10u);
    EXPECT_EQ(lossy->height, 6u);
    expect_near_colour(*lossy, 0, {0, 0, 77, 255}, 16);

    png_image png{};
    // libpng refuses the structure unless the version is set, and it expects the remaining fields
    // to be zero.
    png.version = PNG_IMAGE_VERSION;
    png.width = 3;
    png.height = 2;
    png.format = PNG_FORMAT_GRAY;
    const std::uint8_t grey[] = {0, 128, 255, 10, 20, 30};
    std::string bytes(1024, '\0');
    // Goes in as the room in the buffer and comes back as the number of bytes written, to which
    // the string is then cut.
    png_alloc_size_t size = bytes.size();
    ASSERT_TRUE(png_image_write_to_memory(&png, bytes.data(), &size, 0, grey, 0, nullptr));
    bytes.resize(size);
    auto image = decode_image(bytes);
    ASSERT_TRUE(image.ok());
    // Each grey value is repeated for red, green and blue, and the pixel gets full alpha.
    EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255,
                                                      10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255}));
}

TEST(DecodeImage, UnknownOrBrokenDataFails) {
    // Half of this file still has a correct signature and header, so recognising the format is not
    // enough and the missing rest must be noticed.
    const std::string png = encode_png(16, 16);
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"empty", ""},
        {"text", "not an image at all"},
        {"bitmap", std::string("BM") + std::string(60, '\0')},
        {"cut png", png.substr(0, png.size() / 2)},
        {"png signature alone", png.substr(0, 8)},
        {"riff without webp", "RIFF\x10\0\0\0WAVEfmt "},
        {"webp header alone", encode_webp(4, 4).substr(0, 16)},
    };
    for (const auto& [name, bytes] : inputs) EXPECT_FALSE(decode_image(bytes).ok()) << name;
}

TEST(DecodeImage, PixelLimitIsCheckedBeforeDecoding) {
    // 16384 x 8192 x 4 bytes is exactly 512 MiB; one row more is over the limit.
    EXPECT_FALSE(decode_image(testing::png_header_only(16384, 8193)).ok());
    // These sides would need 40,000,000,000 bytes, more than a 32-bit count can hold.
    EXPECT_FALSE(decode_image(testing::png_header_only(100000, 100000)).ok());
}

TEST(DecodeImageToFit, DecodesAndReduces) {
    auto big = decode_image_to_fit(encode_png(1920, 1080));
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big->width, 960u);
    EXPECT_EQ(big->height, 540u);
    EXPECT_EQ(big->rgba.size(), std::size_t{960} * 540 * 4);
    auto small = decode_image_to_fit(encode_png(7, 5));
    ASSERT_TRUE(small.ok());
    // An image that already fits comes back byte for byte, with no resampling.
    EXPECT_EQ(small->rgba, gradient_rgba(7, 5));
    EXPECT_FALSE(decode_image_to_fit("not an image").ok());
}

TEST(ReduceToFit, AveragesTheCoveredAreaAndKeepsSmallImages) {
    DecodedImage small{gradient_rgba(4, 3), 4, 3};
    EXPECT_EQ(reduce_to_fit(small).rgba, gradient_rgba(4, 3));

    // Two columns of red and blue reduce to their mean.
    DecodedImage stripes{{255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255}, 2, 2};
    // The second argument replaces the limit of 960. Red sums to 510 over four pixels, and 127.5
    // is rounded up to 128.
    DecodedImage one = reduce_to_fit(stripes, 1);
    ASSERT_EQ(one.width, 1u);
    ASSERT_EQ(one.height, 1u);
    EXPECT_EQ(one.rgba, (std::vector<std::uint8_t>{128, 0, 128, 255}));

    // A transparent pixel lends no colour, only transparency.
    DecodedImage half_clear{{0, 255, 0, 255, 255, 255, 255, 0}, 2, 1};
    // Colour is weighted by alpha, so green stays at 255 and the white of the clear pixel does not
    // show. A plain mean would give 128 for red and blue. Alpha itself is the plain mean, 127.5
    // rounded to 128.
    DecodedImage merged = reduce_to_fit(half_clear, 1);
    EXPECT_EQ(merged.rgba, (std::vector<std::uint8_t>{0, 255, 0, 128}));
}

TEST(ReduceToFit, LargeImageComesOutAtTheFittedSize) {
    DecodedImage big{std::vector<std::uint8_t>(std::size_t{1920} * 1080 * 4, 200), 1920, 1080};
    DecodedImage reduced = reduce_to_fit(std::move(big));
    EXPECT_EQ(reduced.width, 960u);
    EXPECT_EQ(reduced.height, 540u);
    ASSERT_EQ(reduced.rgba.size(), std::size_t{960} * 540 * 4);
    EXPECT_EQ(reduced.rgba.front(), 200);
    EXPECT_EQ(reduced.rgba.back(), 200);

    // A factor that is not a whole number (1000 -> 320 and 3000 -> 960) still covers
    // every source pixel exactly once: a flat image stays flat.
    DecodedImage tall{std::vector<std::uint8_t>(std::size_t{1000} * 3000 * 4, 90), 1000, 3000};
    // Each output pixel spans 3.125 source pixels a side, so the first takes columns 0 to 2 whole
    // and an eighth of column 3. Weights that did not add up to the covered area would shift the
    // value away from 90.
    DecodedImage narrow = reduce_to_fit(std::move(tall));
    EXPECT_EQ(narrow.width, 320u);
    EXPECT_EQ(narrow.height, 960u);
    // ASSERT ends the test at the first wrong byte, where EXPECT could report more than a million.
    for (std::uint8_t byte : narrow.rgba) ASSERT_EQ(byte, 90);
}

}  // namespace
}  // namespace halvic
