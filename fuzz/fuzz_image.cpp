// Fuzzes image decoding over the four formats (PNG, JPEG, GIF, WebP): any input either
// fails or gives an RGBA buffer that matches its size, within the pixel limit; every
// input is also decoded with the reduction done while decoding, which must give the
// pixels of the reduction done afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/image_decode.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "fuzz_image: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto image = halvic::decode_image(bytes);
    // The reduction while decoding runs on every input, whatever the whole decode gives.
    constexpr std::uint32_t kLimit = 16;
    auto fitted = halvic::decode_image_to_fit(bytes, kLimit);
    if (fitted) {
        const std::uint64_t fitted_pixels = std::uint64_t{fitted->width} * fitted->height;
        if (fitted->width == 0 || fitted->height == 0) broken("an empty image decoded while reducing");
        if (fitted->rgba.size() != fitted_pixels * 4) broken("the reduced buffer does not match its size");
    }
    if (!image) return 0;
    const std::uint64_t pixels = std::uint64_t{image->width} * image->height;
    if (image->width == 0 || image->height == 0) broken("an empty image decoded");
    if (pixels * 4 > halvic::kMaxDecodedPixelBytes) broken("an image above the pixel limit decoded");
    if (image->rgba.size() != pixels * 4) broken("the buffer does not match the size");
    // The reduction of a large image is slow under the sanitizers; small images with a
    // small limit reach the same code. Reduced while decoding or afterwards, the pixels
    // are the same (the sums are exact).
    if (pixels > (std::uint64_t{1} << 20)) return 0;
    const halvic::PixelSize expected = halvic::fitted_size(image->width, image->height, kLimit);
    const halvic::DecodedImage reduced = halvic::reduce_to_fit(std::move(image).value(), kLimit);
    if (reduced.width != expected.width || reduced.height != expected.height || reduced.width > kLimit ||
        reduced.height > kLimit) {
        broken("the reduction gave a wrong size");
    }
    if (reduced.rgba.size() != std::size_t{reduced.width} * reduced.height * 4) broken("the reduced buffer is wrong");
    if (!fitted) broken("the image decoded whole but not while reducing");
    if (fitted->width != reduced.width || fitted->height != reduced.height || fitted->rgba != reduced.rgba) {
        broken("reducing while decoding gave other pixels than reducing afterwards");
    }
    return 0;
}
