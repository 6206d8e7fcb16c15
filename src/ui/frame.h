// The per-frame entry of the user interface: applies what background work delivered,
// then rebuilds the window from ClientApp: the loading screen, the sign-in screen or
// the main layout's panels, and over them the dialog windows, the lightbox and the toast.
#pragma once

#include <optional>

#include "app/client_app.h"
#include "ui/kit/layout.h"

namespace halvic {

// Called once per frame between the toolkit's NewFrame and Render.
void draw_frame(ClientApp& app);

// The main layout's panel rectangles for a window of this size: the rail (68) and the
// sidebar (244) from the left, the inspector (248) from the right while shown, the
// central area in between.
struct MainLayoutRects {
    Rect server_rail;
    Rect secondary_sidebar;
    std::optional<Rect> right_inspector;
    Rect central;
};
MainLayoutRects main_layout_rects(ImVec2 window_size, bool inspector_shown);

// The lightbox image's size: the texture scaled to fit 86 % of the window, never
// enlarged.
ImVec2 lightbox_image_size(ImVec2 texture_size, ImVec2 window_size);

}  // namespace halvic
