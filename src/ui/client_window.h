// The client's window: the shell's window (ui/shell/app_window.h) showing draw_frame,
// with the theme styles of the kit.
#pragma once

#include "records/result.h"
#include "ui/shell/app_window.h"

namespace halvic {

// Runs until the window is closed, or fails at once with the toolkit's description of why
// the window or its OpenGL context could not be created.
Result<void> run_app_window(const WindowOptions& options, const AppCreator& create);

}  // namespace halvic
