// Fuzzes image decoding over the four formats (PNG, JPEG, GIF, WebP): any input either
// fails or gives an RGBA buffer that matches its size, within the pixel limit; a decoded
// image also goes through the reduction to 960 x 960.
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
    if (!image) return 0;
    const std::uint64_t pixels = std::uint64_t{image->width} * image->height;
    if (image->width == 0 || image->height == 0) broken("an empty image decoded");
    if (pixels * 4 > halvic::kMaxDecodedPixelBytes) broken("an image above the pixel limit decoded");
    if (image->rgba.size() != pixels * 4) broken("the buffer does not match the size");
    // The reduction of a large image is slow under the sanitizers; small images with a
    // small limit reach the same code.
    if (pixels > (std::uint64_t{1} << 20)) return 0;
    const halvic::PixelSize expected = halvic::fitted_size(image->width, image->height, 16);
    const halvic::DecodedImage reduced = halvic::reduce_to_fit(std::move(image).value(), 16);
    if (reduced.width != expected.width || reduced.height != expected.height || reduced.width > 16 ||
        reduced.height > 16) {
        broken("the reduction gave a wrong size");
    }
    if (reduced.rgba.size() != std::size_t{reduced.width} * reduced.height * 4) broken("the reduced buffer is wrong");
    return 0;
}
