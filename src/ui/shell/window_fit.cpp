#include "ui/shell/window_fit.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace halvic {

namespace {

int to_pixels(int points, float scale) { return static_cast<int>(std::lround(static_cast<float>(points) * scale)); }

// One direction: {inner, minimum}.
std::pair<int, int> fit(int wanted, int minimum, int work_area, int frame) {
    if (work_area <= 0) return {wanted, minimum};
    const int room = std::max(work_area - frame, 1);
    // A screen too small for the minimum gets the minimum: below it the views do not fit.
    return {std::max(minimum, std::min(wanted, room)), minimum};
}

}  // namespace

FirstWindowSize fit_first_window(WindowExtent wanted, WindowExtent minimum, float scale, WindowExtent work_area,
                                 WindowExtent frame) {
    const auto [width, min_width] =
        fit(to_pixels(wanted.width, scale), to_pixels(minimum.width, scale), work_area.width, frame.width);
    const auto [height, min_height] =
        fit(to_pixels(wanted.height, scale), to_pixels(minimum.height, scale), work_area.height, frame.height);
    return {{width, height}, {min_width, min_height}};
}

}  // namespace halvic
