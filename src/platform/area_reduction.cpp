#include "platform/area_reduction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Along each axis the overlaps are counted on a grid where a source pixel is as long as
// the target size and a target pixel as long as the source size: source pixel s spans
// [s * T, (s + 1) * T) and target pixel t spans [t * S, (t + 1) * S), so every overlap is
// a whole number and every target pixel covers S_width * S_height of that grid. The sums
// stay below 2^45 for any image within the pixel limit.

namespace halvic {

AreaReduction::AreaReduction(PixelSize source, PixelSize target, RowOrder order)
    : source_(source), target_(target), order_(order) {
    // In order, a source row reaches at most ceil(T / S) + 1 target rows, and every target
    // row above the first of them is complete and written out.
    const std::uint64_t reach = (std::uint64_t{target.height} + source.height - 1) / source.height + 1;
    rows_held_ = order == RowOrder::AnyOrder ? target.height
                                             : static_cast<std::uint32_t>(std::min<std::uint64_t>(target.height, reach));
    sums_.assign(std::size_t{rows_held_} * target.width * 4, 0);
    row_sums_.assign(std::size_t{target.width} * 4, 0);
    reduced_.width = target.width;
    reduced_.height = target.height;
    reduced_.rgba.assign(std::size_t{target.width} * target.height * 4, 0);
}

std::uint64_t* AreaReduction::sums_of_row(std::uint32_t target_row) {
    return sums_.data() + std::size_t{target_row % rows_held_} * target_.width * 4;
}

void AreaReduction::add_pixels(std::uint32_t y, std::uint32_t x, std::uint32_t step, const std::uint8_t* rgba,
                               std::uint32_t count) {
    if (count == 0) return;
    const std::uint64_t source_width = source_.width;
    const std::uint64_t target_width = target_.width;
    const std::uint64_t source_height = source_.height;
    const std::uint64_t target_height = target_.height;
    const auto first_row = static_cast<std::uint32_t>(std::uint64_t{y} * target_height / source_height);
    if (order_ == RowOrder::TopToBottom) {
        // A row above one already added would fall into target rows written out before.
        if (y < last_source_row_) std::abort();
        last_source_row_ = y;
        write_rows_before(first_row);
    }

    // Across: each pixel, premultiplied by its alpha, into the target columns it overlaps.
    const std::uint64_t first_column = std::uint64_t{x} * target_width / source_width;
    std::uint64_t column = first_column;
    for (std::uint32_t k = 0; k < count; ++k, rgba += 4) {
        const std::uint64_t begin = (x + std::uint64_t{k} * step) * target_width;
        const std::uint64_t end = begin + target_width;
        while ((column + 1) * source_width <= begin) ++column;
        const std::uint64_t alpha = rgba[3];
        if (alpha == 0) continue;
        const std::uint64_t red = rgba[0] * alpha;
        const std::uint64_t green = rgba[1] * alpha;
        const std::uint64_t blue = rgba[2] * alpha;
        for (std::uint64_t c = column; c < target_width && c * source_width < end; ++c) {
            const std::uint64_t weight = std::min(end, (c + 1) * source_width) - std::max(begin, c * source_width);
            std::uint64_t* sum = row_sums_.data() + c * 4;
            sum[0] += red * weight;
            sum[1] += green * weight;
            sum[2] += blue * weight;
            sum[3] += alpha * weight;
        }
    }
    const std::uint64_t last_end = (x + std::uint64_t{count - 1} * step + 1) * target_width;
    const std::uint64_t last_column = std::min(target_width - 1, (last_end - 1) / source_width);
    const std::size_t span_begin = first_column * 4;
    const std::size_t span_end = (last_column + 1) * 4;

    // Down: the row's sums into the target rows it overlaps.
    const std::uint64_t row_begin = std::uint64_t{y} * target_height;
    const std::uint64_t row_end = row_begin + target_height;
    for (std::uint64_t r = first_row; r < target_height && r * source_height < row_end; ++r) {
        const std::uint64_t weight = std::min(row_end, (r + 1) * source_height) - std::max(row_begin, r * source_height);
        std::uint64_t* sums = sums_of_row(static_cast<std::uint32_t>(r));
        for (std::size_t i = span_begin; i < span_end; ++i) sums[i] += row_sums_[i] * weight;
    }
    std::fill(row_sums_.begin() + static_cast<std::ptrdiff_t>(span_begin),
              row_sums_.begin() + static_cast<std::ptrdiff_t>(span_end), 0);
}

void AreaReduction::write_rows_before(std::uint32_t target_row) {
    const std::uint32_t end = std::min(target_row, target_.height);
    const std::uint64_t area = std::uint64_t{source_.width} * source_.height;
    for (; next_unwritten_row_ < end; ++next_unwritten_row_) {
        std::uint64_t* sums = sums_of_row(next_unwritten_row_);
        std::uint8_t* out = reduced_.rgba.data() + std::size_t{next_unwritten_row_} * target_.width * 4;
        for (std::uint32_t i = 0; i < target_.width; ++i, sums += 4, out += 4) {
            // Rounded to the nearest value, halves up.
            const std::uint64_t alpha = sums[3];
            for (int c = 0; c < 3; ++c) {
                out[c] = alpha > 0 ? static_cast<std::uint8_t>((2 * sums[c] + alpha) / (2 * alpha)) : 0;
            }
            out[3] = static_cast<std::uint8_t>((2 * alpha + area) / (2 * area));
            std::fill(sums, sums + 4, 0);
        }
    }
}

DecodedImage AreaReduction::finish() {
    write_rows_before(target_.height);
    sums_ = {};
    row_sums_ = {};
    return std::move(reduced_);
}

PixelSize fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
    if (width <= limit && height <= limit) return {width, height};
    const double factor = std::min(static_cast<double>(limit) / width, static_cast<double>(limit) / height);
    auto scaled = [factor](std::uint32_t side) {
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(side * factor)));
    };
    return {scaled(width), scaled(height)};
}

DecodedImage resize_by_area(const DecodedImage& image, PixelSize size) {
    AreaReduction reduction({image.width, image.height}, size, RowOrder::TopToBottom);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        reduction.add_pixels(y, 0, 1, image.rgba.data() + std::size_t{y} * image.width * 4, image.width);
    }
    return reduction.finish();
}

DecodedImage reduce_to_fit(DecodedImage image, std::uint32_t limit) {
    const PixelSize size = fitted_size(image.width, image.height, limit);
    if (size.width == image.width && size.height == image.height) return image;
    return resize_by_area(image, size);
}

}  // namespace halvic
