#include "ui/shell/window_fit.h"

#include <algorithm>
#include <cmath>

namespace halvic {

namespace {

int to_pixels(int points, float scale) { return static_cast<int>(std::lround(static_cast<float>(points) * scale)); }

// One direction: the inner size.
int fit(int wanted, int minimum, int work_area, int frame) {
    if (work_area <= 0) return wanted;
    const int room = std::max(work_area - frame, 1);
    // A screen too small for the minimum gets the minimum: below it the views do not fit.
    return std::max(minimum, std::min(wanted, room));
}

}  // namespace

FirstWindowSize fit_first_window(WindowExtent wanted, WindowExtent minimum, float scale, WindowExtent work_area,
                                 WindowExtent frame) {
    const WindowExtent limit{to_pixels(minimum.width, scale), to_pixels(minimum.height, scale)};
    return {{fit(to_pixels(wanted.width, scale), limit.width, work_area.width, frame.width),
             fit(to_pixels(wanted.height, scale), limit.height, work_area.height, frame.height)},
            limit};
}

}  // namespace halvic
