/*
 * Hands the shell's run_window this client's frame drawing and theme, returning its result
 * unchanged.
 */
#include "ui/client_window.h"

#include "ui/frame.h"
#include "ui/kit/theme.h"

namespace halvic {

Result<void> run_app_window(const WindowOptions& options, const AppCreator& create) {
    return run_window(options, WindowContent{draw_frame, apply_theme}, create);
}

}  // namespace halvic
