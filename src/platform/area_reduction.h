// The area-average reduction, fed row by row while an image is decoded, so that a large
// image never exists at its full size: each source pixel adds its share into the target
// pixels it covers, in exact integer sums, and the result does not depend on the order
// in which rows arrive (interlaced images deliver theirs in passes).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/image_decode.h"

namespace halvic {

enum class RowOrder {
    TopToBottom,  // rows arrive with y never decreasing: only a few target rows are held
    AnyOrder,     // every target row is held until finish()
};

class AreaReduction {
public:
    // Both sizes at least 1 on each side.
    AreaReduction(PixelSize source, PixelSize target, RowOrder order);

    // The source pixels (x + k * step, y) for k < count, 8-bit RGBA, not premultiplied.
    // Every source pixel is added at most once; one never added counts as transparent.
    // All of them lie inside the source.
    void add_pixels(std::uint32_t y, std::uint32_t x, std::uint32_t step, const std::uint8_t* rgba,
                    std::uint32_t count);

    // The reduced image; the reduction is spent afterwards.
    DecodedImage finish();

private:
    std::uint64_t* sums_of_row(std::uint32_t target_row);
    void write_rows_before(std::uint32_t target_row);

    PixelSize source_;
    PixelSize target_;
    RowOrder order_;
    std::uint32_t rows_held_ = 0;
    std::uint32_t next_unwritten_row_ = 0;
    std::uint32_t last_source_row_ = 0;
    // Per target pixel: red, green and blue times alpha, and alpha, each times the area
    // covered (rows_held_ rows, used as a ring when rows arrive in order).
    std::vector<std::uint64_t> sums_;
    // The same for the one source row being added, before its vertical weights.
    std::vector<std::uint64_t> row_sums_;
    DecodedImage reduced_;
};

}  // namespace halvic
