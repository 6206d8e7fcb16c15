#include "ui/app_window.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"
#include "platform/image_decode.h"
#include "ui/fonts.h"
#include "ui/gl_toolkit_output.h"
#include "ui/frame.h"
#include "ui/theme.h"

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

// Paths of the files dropped onto the window since the last frame.
std::vector<std::string> g_dropped_paths;

void remember_drop(GLFWwindow* /*window*/, int count, const char** paths) {
    for (int i = 0; i < count; ++i) {
        if (paths[i]) g_dropped_paths.emplace_back(paths[i]);
    }
}

// What was dropped goes to the next frame alone.
void hand_drops_to(ClientApp& app) {
    app.dropped_files.clear();
    for (std::string& path : g_dropped_paths) app.dropped_files.push_back(DroppedItem{std::move(path)});
    g_dropped_paths.clear();
}

void set_window_icon(GLFWwindow* window, std::string_view png) {
    if (png.empty()) return;
    auto decoded = decode_image(png);
    if (!decoded) return;
    GLFWimage icon{static_cast<int>(decoded->width), static_cast<int>(decoded->height), decoded->rgba.data()};
    glfwSetWindowIcon(window, 1, &icon);
}

void draw_one_frame(GLFWwindow* window, ClientApp& app) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    draw_frame(app);
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
}

// Frames drawn after each wake-up: the toolkit settles hover and layout changes one
// frame after the input that caused them.
constexpr int kFramesPerWake = 3;

// The toolkit reads key state once per frame rather than key events, so a tap whose press
// and release arrive in one batch of window events (a quick keystroke, or a typed Enter
// from an input tool) would never be seen as pressed. A release of a key that no frame has
// seen down yet is held back and handed on after the next frame.
struct KeyTaps {
    GLFWkeyfun toolkit_callback = nullptr;
    std::vector<int> down_unseen;  // pressed since the last frame
    struct Release {
        int key, scancode, mods;
    };
    std::vector<Release> held_back;

    static KeyTaps& of(GLFWwindow* window) { return *static_cast<KeyTaps*>(glfwGetWindowUserPointer(window)); }

    static void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
        KeyTaps& taps = of(window);
        if (action == GLFW_PRESS) taps.down_unseen.push_back(key);
        if (action == GLFW_RELEASE &&
            std::find(taps.down_unseen.begin(), taps.down_unseen.end(), key) != taps.down_unseen.end()) {
            taps.held_back.push_back({key, scancode, mods});
            return;
        }
        if (taps.toolkit_callback) taps.toolkit_callback(window, key, scancode, action, mods);
    }

    // After a frame: every key pressed so far has been seen; releases held back go on.
    // True when some were, so that another frame shows them.
    bool after_frame(GLFWwindow* window) {
        down_unseen.clear();
        if (held_back.empty()) return false;
        const std::vector<Release> releases = std::move(held_back);
        held_back.clear();
        for (const Release& r : releases) {
            if (toolkit_callback) toolkit_callback(window, r.key, r.scancode, GLFW_RELEASE, r.mods);
        }
        return true;
    }
};

}  // namespace

std::optional<std::string> run_app_window(const WindowOptions& options, const AppCreator& create) {
    glfwSetErrorCallback(remember_glfw_error);
    if (!glfwInit()) return glfw_failure("the windowing system could not be initialised");

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
    // Shown only once its size limits and icon are set, so it never appears without them.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (!window) {
        std::string failure = glfw_failure("the window could not be created");
        glfwTerminate();
        return failure;
    }
    glfwSetWindowSizeLimits(window, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    set_window_icon(window, options.icon_png);
    glfwShowWindow(window);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    load_fonts(*io.Fonts);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    KeyTaps key_taps;
    glfwSetWindowUserPointer(window, &key_taps);
    key_taps.toolkit_callback = glfwSetKeyCallback(window, &KeyTaps::on_key);
    glfwSetDropCallback(window, remember_drop);
    ImGui_ImplOpenGL3_Init("#version 150");

    auto repaint = std::make_shared<GlfwRepaint>();
    AppCreationContext creation;
    creation.ui_context = repaint;
    creation.apply_theme = [](ClientApp& app) { apply_theme(app); };
    std::unique_ptr<ClientApp> app = create(creation);
    app->toolkit = std::make_shared<GlToolkitOutput>();

    int frames_left = kFramesPerWake;
    bool close_requested = false;
    while (!glfwWindowShouldClose(window) && !close_requested) {
        if (frames_left > 0) {
            glfwPollEvents();
            --frames_left;
        } else {
            // Idle: sleep until input, a repaint request or the next expiry.
            if (auto due = next_expiry(*app)) {
                const auto wait = std::chrono::duration<double>(*due - Clock::now()).count();
                glfwWaitEventsTimeout(std::max(0.0, wait) + 0.001);
            } else {
                glfwWaitEvents();
            }
            frames_left = kFramesPerWake - 1;
        }
        hand_drops_to(*app);
        draw_one_frame(window, *app);
        if (key_taps.after_frame(window)) frames_left = std::max(frames_left, 1);
        if (options.after_frame && options.after_frame(*app)) close_requested = true;
    }

    repaint->shut_down();
    app.reset();
    ImGui_ImplOpenGL3_Shutdown();
    glfwSetKeyCallback(window, key_taps.toolkit_callback);
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return std::nullopt;
}

}  // namespace halvic
