// The size the window opens at: its size in points where the monitor's work area holds
// it, otherwise as much of the work area as the window manager's frame leaves.
#pragma once

namespace halvic {

struct WindowExtent {
    int width = 0;
    int height = 0;
    bool operator==(const WindowExtent&) const = default;
};

struct FirstWindowSize {
    WindowExtent inner;    // the window's inner size
    WindowExtent minimum;  // its size limit
    bool operator==(const FirstWindowSize&) const = default;
};

// `wanted` and `minimum` in points, `scale` in pixels per point; the work area and the
// frame around the inner size (both sides together) in pixels, a work area of 0 when it
// is not known. Each direction on its own: the wanted size where it fits, else the room
// the work area has, but never below the minimum (which stays the size limit).
FirstWindowSize fit_first_window(WindowExtent wanted, WindowExtent minimum, float scale, WindowExtent work_area,
                                 WindowExtent frame);

}  // namespace halvic
