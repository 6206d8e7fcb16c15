// The native window shell: opens the window (GLFW + OpenGL 3), sets up Dear ImGui with
// our fonts, has the application state created and runs the event-driven frame loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/client_app.h"
#include "app/create_app.h"
#include "records/result.h"

namespace halvic {

struct WindowOptions {
    std::string title = "Halvic";
    std::string app_id = "halvic";  // X11 class and instance name
    int width = 1280;
    int height = 800;
    int min_width = 900;
    int min_height = 560;
    std::string_view icon_png;  // an 8-bit RGBA PNG; no icon when it does not decode
    // Called after each drawn frame; returning true closes the window (benchmarks).
    std::function<bool(ClientApp&)> after_frame;
    // Told after each turn of the frame loop whether the toolkit built a frame and whether
    // the window showed it: a frame that draws what the window shows already is not
    // swapped (benchmarks count both).
    std::function<void(bool built, bool shown)> count_frame;
};

// Builds the application state once the window and its OpenGL context exist.
using AppCreator = std::function<std::unique_ptr<ClientApp>(const AppCreationContext&)>;

// What the window shows: the content of each frame, built between the toolkit's NewFrame
// and Render, and the installing of the theme's style, which create_app asks for.
struct WindowContent {
    std::function<void(ClientApp&)> draw_frame;
    std::function<void(ClientApp&)> apply_theme;
};

// Runs until the window is closed, or fails at once with the toolkit's description of why
// the window or its OpenGL context could not be created.
Result<void> run_window(const WindowOptions& options, const WindowContent& content, const AppCreator& create);

}  // namespace halvic
