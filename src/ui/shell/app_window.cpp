#include "ui/shell/app_window.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include <malloc.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include "app/dropped_files.h"
#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"
#include "platform/image_decode.h"
#include "ui/shell/fonts.h"
#include "ui/shell/gl_toolkit_output.h"
#include "ui/shell/frame_pacing.h"
#include "ui/shell/gl_frame.h"
#include "ui/shell/window_fit.h"

namespace halvic {

namespace {

// GLFW reports failures through a callback; the last description is what start-up shows.
std::string g_last_glfw_error;

void remember_glfw_error(int /*code*/, const char* description) {
    g_last_glfw_error = description ? description : "";
}

std::string glfw_failure(std::string_view fallback) {
    std::string text = g_last_glfw_error.empty() ? std::string(fallback) : g_last_glfw_error;
    // The failure is shown as one line.
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

// Wakes the frame loop from any thread. After the window is gone a request does nothing,
// since job threads may outlive it.
class GlfwRepaint final : public RepaintRequester {
public:
    void request_repaint() override {
        std::lock_guard lock(mutex_);
        if (alive_) glfwPostEmptyEvent();
    }
    void shut_down() {
        std::lock_guard lock(mutex_);
        alive_ = false;
    }

private:
    std::mutex mutex_;
    bool alive_ = true;
};

// The items dropped onto the window since the last frame, as GLFW reports them: on X11
// it turns "file://" items into paths itself and passes every other URI through.
std::vector<std::string> g_dropped_texts;

void remember_drop(GLFWwindow* /*window*/, int count, const char** texts) {
    for (int i = 0; i < count; ++i) {
        if (texts[i]) g_dropped_texts.emplace_back(texts[i]);
    }
}

// What was dropped goes to the next frame alone; true when something was.
bool hand_drops_to(ClientApp& app) {
    app.dropped_files.clear();
    for (const std::string& text : g_dropped_texts) app.dropped_files.push_back(DroppedItem{dropped_item_path(text)});
    g_dropped_texts.clear();
    return !app.dropped_files.empty();
}

void set_window_icon(GLFWwindow* window, std::string_view png) {
    if (png.empty()) return;
    auto decoded = decode_image(png);
    if (!decoded) return;
    GLFWimage icon{static_cast<int>(decoded->width), static_cast<int>(decoded->height), decoded->rgba.data()};
    glfwSetWindowIcon(window, 1, &icon);
}

// The window's input, queued by our callbacks and handed to the toolkit frame by frame,
// and the content scale in effect (pixels per point) with a change waiting for the next
// frame.
struct WindowInput {
    InputQueue queue;
    float scale = 1.0f;
    std::optional<float> new_scale;
    std::optional<ImVec2> fed_position;  // of the button event fed to this frame
    std::optional<std::uint64_t> shown_stamp;  // of the frame the window shows
    bool must_show = false;  // the window's content was lost or its texture changed
    GLFWkeyfun toolkit_key = nullptr;
    GLFWcharfun toolkit_char = nullptr;
    GLFWmousebuttonfun toolkit_button = nullptr;
    GLFWscrollfun toolkit_scroll = nullptr;

    static WindowInput& of(GLFWwindow* window) { return *static_cast<WindowInput*>(glfwGetWindowUserPointer(window)); }

    static ImVec2 cursor_in_points(GLFWwindow* window) {
        double x = 0, y = 0;
        glfwGetCursorPos(window, &x, &y);
        const float scale = of(window).scale;
        return ImVec2(static_cast<float>(x) / scale, static_cast<float>(y) / scale);
    }
    static void on_key(GLFWwindow* window, int key, int /*scancode*/, int action, int mods) {
        of(window).queue.push_key(key, action, mods);
    }
    static void on_char(GLFWwindow* window, unsigned int codepoint) { of(window).queue.push_char(codepoint); }
    static void on_button(GLFWwindow* window, int button, int action, int /*mods*/) {
        of(window).queue.push_mouse_button(button, action, cursor_in_points(window));
    }
    static void on_scroll(GLFWwindow* window, double x, double y) {
        of(window).queue.push_scroll(static_cast<float>(x), static_cast<float>(y));
    }
    static void on_scale(GLFWwindow* window, float x, float /*y*/) { of(window).new_scale = x; }
    static void on_refresh(GLFWwindow* window) { of(window).must_show = true; }

    void install(GLFWwindow* window) {
        glfwSetWindowUserPointer(window, this);
        toolkit_key = glfwSetKeyCallback(window, &on_key);
        toolkit_char = glfwSetCharCallback(window, &on_char);
        toolkit_button = glfwSetMouseButtonCallback(window, &on_button);
        toolkit_scroll = glfwSetScrollCallback(window, &on_scroll);
        glfwSetWindowContentScaleCallback(window, &on_scale);
        glfwSetWindowRefreshCallback(window, &on_refresh);
    }
    // The toolkit's own callbacks back, so that its shutdown finds what it installed.
    void uninstall(GLFWwindow* window) {
        glfwSetKeyCallback(window, toolkit_key);
        glfwSetCharCallback(window, toolkit_char);
        glfwSetMouseButtonCallback(window, toolkit_button);
        glfwSetScrollCallback(window, toolkit_scroll);
        glfwSetWindowContentScaleCallback(window, nullptr);
        glfwSetWindowRefreshCallback(window, nullptr);
    }
};

float content_scale(GLFWwindow* window) {
    float x = 1.0f, y = 1.0f;
    glfwGetWindowContentScale(window, &x, &y);
    return x > 0.25f && x < 16.0f ? x : 1.0f;
}

// Fonts at points times the scale, the layout in points.
void use_scale(float scale) {
    set_font_scale(scale);
    ImGui::GetIO().FontGlobalScale = 1.0f / font_scale();
}

// Builds one frame without showing it; true when it handed the toolkit input.
bool build_frame(ClientApp& app, const WindowContent& content, WindowInput& input, bool feed) {
    ImGuiIO& io = ImGui::GetIO();
    ImGui_ImplOpenGL3_NewFrame();  // uploads the first atlas
    ImGui_ImplGlfw_NewFrame();
    // The backend measures in pixels; the layout is in points.
    const float scale = input.scale;
    io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
    io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * scale, io.DisplayFramebufferScale.y * scale);
    if (io.MousePos.x > -FLT_MAX && io.MousePos.y > -FLT_MAX) {
        io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
    }
    InputQueue::Fed fed;
    if (feed) {
        fed = input.queue.feed(io);
        input.fed_position = fed.mouse_position;
    }
    // Buttons as fed (the backend polled their live state), at the place they changed.
    input.queue.apply_buttons(io);
    if (input.fed_position) io.MousePos = *input.fed_position;
    ImGui::NewFrame();
    content.draw_frame(app);
    ImGui::Render();
    return fed.any;
}

// A frame whose texts found the font texture full is built again once it has grown,
// so that no frame shows fallback glyphs it could have avoided.
constexpr int kMaxFontPasses = 2;

struct DrawnFrame {
    bool handled_input = false;
    std::uint64_t stamp = 0;
    bool built = false;
    bool shown = false;
};

// Builds the frame and shows it, unless it draws just what the window shows already (the
// pointer moved over nothing that reacts): rendering is most of a frame's cost.
DrawnFrame draw_one_frame(GLFWwindow* window, ClientApp& app, const WindowContent& content, WindowInput& input) {
    DrawnFrame frame;
    // A new scale, or room for new glyphs: the whole font texture goes up on its own and
    // the frame follows at once, so that neither holds the thread for both. What was
    // dropped meanwhile waits for that frame.
    if (input.shown_stamp && rebuild_fonts_if_needed()) {
        upload_whole_font_texture();
        input.must_show = true;
        glfwPostEmptyEvent();
        frame.stamp = *input.shown_stamp;
        return frame;
    }
    // Files dropped since the last frame count as input: the frame that takes them is
    // followed by one that shows what they did.
    const bool dropped = hand_drops_to(app);
    frame.handled_input = build_frame(app, content, input, true) || dropped;
    frame.built = true;
    for (int pass = 0; pass < kMaxFontPasses && glyphs_wait_for_room() && rebuild_fonts_if_needed(); ++pass) {
        upload_whole_font_texture();
        input.must_show = true;  // the texture changed under the same draw data
        frame.handled_input = build_frame(app, content, input, false) || frame.handled_input;
    }
    upload_new_glyphs();
    // Characters the frame had no time for get their glyphs in the next ones.
    if (fonts_need_rebuild()) glfwPostEmptyEvent();
    frame.stamp = draw_data_stamp(ImGui::GetDrawData());
    if (input.must_show || !input.shown_stamp || *input.shown_stamp != frame.stamp) {
        present_frame(window);
        input.shown_stamp = frame.stamp;
        input.must_show = false;
        frame.shown = true;
    }
    return frame;
}

void apply_new_scale(GLFWwindow* window, WindowInput& input, const WindowOptions& options) {
    if (!input.new_scale) return;
    const float scale = *input.new_scale > 0.25f && *input.new_scale < 16.0f ? *input.new_scale : 1.0f;
    input.new_scale.reset();
    if (scale == input.scale) return;
    // The window keeps its size in points.
    int width = 0, height = 0;
    glfwGetWindowSize(window, &width, &height);
    const float ratio = scale / input.scale;
    input.scale = scale;
    glfwSetWindowSizeLimits(window, static_cast<int>(std::lround(options.min_width * scale)),
                            static_cast<int>(std::lround(options.min_height * scale)), GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwSetWindowSize(window, static_cast<int>(std::lround(width * ratio)), static_cast<int>(std::lround(height * ratio)));
    use_scale(scale);
}

// The window at its size in points, or, on a monitor whose work area is too small for
// that, fitted into the work area (never below its minimum) and centred there.
void size_first_window(GLFWwindow* window, const WindowOptions& options, float scale) {
    int work_x = 0, work_y = 0;
    WindowExtent work_area;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        glfwGetMonitorWorkarea(monitor, &work_x, &work_y, &work_area.width, &work_area.height);
    }
    int left = 0, top = 0, right = 0, bottom = 0;
    glfwGetWindowFrameSize(window, &left, &top, &right, &bottom);
    const FirstWindowSize size = fit_first_window({options.width, options.height}, {options.min_width, options.min_height},
                                                  scale, work_area, {left + right, top + bottom});
    glfwSetWindowSizeLimits(window, size.minimum.width, size.minimum.height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    int width = 0, height = 0;
    glfwGetWindowSize(window, &width, &height);
    if (width == size.inner.width && height == size.inner.height) return;
    glfwSetWindowSize(window, size.inner.width, size.inner.height);
    // Centred; a window larger than the work area (its minimum is) keeps its title bar on it.
    glfwSetWindowPos(window, work_x + left + std::max(0, (work_area.width - left - right - size.inner.width) / 2),
                     work_y + top + std::max(0, (work_area.height - top - bottom - size.inner.height) / 2));
}

std::chrono::nanoseconds display_refresh_interval() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    return refresh_interval(mode ? mode->refreshRate : 0);
}

// Sleeps until the instant, still taking in events meanwhile.
void wait_until(Clock::time_point instant) {
    for (auto now = Clock::now(); now < instant; now = Clock::now()) {
        glfwWaitEventsTimeout(std::chrono::duration<double>(instant - now).count());
    }
}

// Pictures reach the window as pixel buffers of up to 3.7 MB, made on the image workers
// and freed here once they are textures. glibc raises its mapping threshold past the
// size of the first such buffer freed and from then on keeps them all in its arenas,
// where they stay resident; a fixed threshold hands every one back when it is freed.
void return_large_buffers_when_freed() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace

Result<void> run_window(const WindowOptions& options, const WindowContent& content, const AppCreator& create) {
    return_large_buffers_when_freed();
    glfwSetErrorCallback(remember_glfw_error);
    if (!glfwInit()) return fail_with(glfw_failure("the windowing system could not be initialised"));
    // The glyphs of the first frames are rasterised while the window and its context are
    // made, at the scale the window will have.
    float monitor_scale = 1.0f;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &monitor_scale, nullptr);
    prepare_fonts(monitor_scale);

    hint_gl_context();
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
    // Shown only once its size limits and icon are set, so it never appears without them.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    // The inner size is in points: GLFW multiplies it by the monitor's content scale.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (!window) {
        std::string failure = glfw_failure("the window could not be created");
        glfwTerminate();
        return fail_with(std::move(failure));
    }
    // Sizes are in points; X11 reports the scale from Xft.dpi.
    WindowInput input;
    input.scale = content_scale(window);
    size_first_window(window, options, input.scale);
    set_window_icon(window, options.icon_png);
    glfwShowWindow(window);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    GLint max_texture_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_side);
    limit_font_texture(max_texture_side);
    set_font_scale(input.scale);
    load_fonts(*io.Fonts);
    use_scale(input.scale);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    input.install(window);
    glfwSetDropCallback(window, remember_drop);
    ImGui_ImplOpenGL3_Init("#version 150");

    auto repaint = std::make_shared<GlfwRepaint>();
    AppCreationContext creation;
    creation.ui_context = repaint;
    creation.apply_theme = content.apply_theme;
    std::unique_ptr<ClientApp> app = create(creation);
    app->toolkit = std::make_shared<GlToolkitOutput>();

    // Swapping may not wait for the display (a virtual one never does): the pacer keeps
    // frames at most one refresh interval apart.
    FramePacer pacer(display_refresh_interval());
    bool close_requested = false;
    while (!glfwWindowShouldClose(window) && !close_requested) {
        if (!pacer.wants_frame() && input.queue.empty()) {
            // Idle: sleep until input, a repaint request, the next expiry or the end of a
            // toolkit delay. Whatever woke the loop gets one frame; results that arrived
            // together are drawn together.
            std::optional<Instant> due = next_expiry(*app);
            if (const auto delay = pacer.wake_at(); delay && (!due || *delay < *due)) due = delay;
            if (due) {
                const auto wait = std::chrono::duration<double>(*due - Clock::now()).count();
                glfwWaitEventsTimeout(std::max(0.0, wait) + 0.001);
            } else {
                glfwWaitEvents();
            }
        }
        wait_until(pacer.earliest_next());
        glfwPollEvents();
        apply_new_scale(window, input, options);
        const Clock::time_point started = Clock::now();
        const DrawnFrame frame = draw_one_frame(window, *app, content, input);
        pacer.frame_drawn(started, frame.handled_input || !input.queue.empty(), frame.stamp,
                          frame_follow_up(started));
        if (options.count_frame) options.count_frame(frame.built, frame.shown);
        if (options.after_frame && options.after_frame(*app)) close_requested = true;
    }

    repaint->shut_down();
    app.reset();
    ImGui_ImplOpenGL3_Shutdown();
    input.uninstall(window);
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return {};
}

}  // namespace halvic
