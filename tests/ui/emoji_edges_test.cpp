// Colour emoji drawn by OpenGL into a framebuffer of a window on a private X server, on
// each theme's background, at scale 1 and at scale 1.5 (where glyphs land on half pixels
// and are sampled between texels). Every pixel in and around an emoji is the background
// with the emoji's own pixels laid over it: nothing of a neighbour in the atlas, and no
// grey or white from the transparent texels around the emoji.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_impl_opengl3.h"
#include "process.h"
#include "ui/shell/fonts.h"
#include "ui/shell/gl_toolkit_output.h"
#include "ui/kit/theme.h"

namespace halvic {
namespace {

// The views' own colour emoji and two of the emoji block.
constexpr char32_t kEmoji[] = {0x2705, 0x2764, 0x1F600, 0x1F44D};
constexpr float kWidthPoints = 124, kHeightPoints = 24;
constexpr float kTextPoints = 14;

// A window of its own on a private X server with an OpenGL 3.2 context, a framebuffer to
// draw into, and a toolkit context with our fonts at the scale.
class EmojiWindow {
public:
    explicit EmojiWindow(float scale) : scale_(scale) {
        if (display_.name().empty()) return;
        setenv("DISPLAY", display_.name().c_str(), 1);
        if (!glfwInit()) return;
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window_ = glfwCreateWindow(64, 64, "emoji", nullptr, nullptr);
        if (!window_) return;
        glfwMakeContextCurrent(window_);
        width_ = static_cast<int>(kWidthPoints * scale);
        height_ = static_cast<int>(kHeightPoints * scale);
        glGenTextures(1, &target_);
        glBindTexture(GL_TEXTURE_2D, target_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
        set_font_scale(scale);
        load_fonts(*io.Fonts);
        io.FontGlobalScale = 1.0f / scale;
        io.DisplaySize = ImVec2(kWidthPoints, kHeightPoints);
        io.DisplayFramebufferScale = ImVec2(scale, scale);
        ready_ = ImGui_ImplOpenGL3_Init("#version 150") &&
                 glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    ~EmojiWindow() {
        if (context_) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext(context_);
            set_font_scale(1.0f);
        }
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        if (target_) glDeleteTextures(1, &target_);
        if (window_) glfwDestroyWindow(window_);
        glfwTerminate();
        unsetenv("DISPLAY");
    }
    EmojiWindow(const EmojiWindow&) = delete;
    EmojiWindow& operator=(const EmojiWindow&) = delete;

    bool ready() const { return ready_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Draws the emoji on the background, each at a whole point (half a pixel at 1.5), as
    // the window draws a frame; returns the framebuffer's pixels, top row first, RGBA.
    std::vector<std::uint8_t> draw(const ThemePalette& palette) {
        if (rebuild_fonts_if_needed()) upload_whole_font_texture();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        ImDrawList* draw_list = ImGui::GetForegroundDrawList();
        ImFont* font = font_for_size(kTextPoints);
        for (std::size_t i = 0; i < std::size(kEmoji); ++i) {
            char utf8[5];
            ImTextCharToUtf8(utf8, kEmoji[i]);
            draw_list->AddText(font, kTextPoints, position(i), to_imu32(palette.text), utf8);
        }
        ImGui::Render();
        upload_new_glyphs();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, width_, height_);
        glClearColor(palette.bg_main.r / 255.0f, palette.bg_main.g / 255.0f, palette.bg_main.b / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width_) * height_ * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // OpenGL's rows run bottom up.
        std::vector<std::uint8_t> top_down(pixels.size());
        const std::size_t row = static_cast<std::size_t>(width_) * 4;
        for (int y = 0; y < height_; ++y) {
            std::copy_n(pixels.data() + (height_ - 1 - y) * row, row, top_down.data() + y * row);
        }
        return top_down;
    }

    static ImVec2 position(std::size_t i) { return ImVec2(3.0f + 30.0f * static_cast<float>(i), 3.0f); }
    float scale() const { return scale_; }

private:
#if defined(__SANITIZE_ADDRESS__)
    // The OpenGL driver keeps a few allocations to the end, from a library it has unloaded
    // by then; the leak checker is not told about what is allocated while a window lives.
    __lsan::ScopedDisabler driver_allocations_;
#endif
    testing::VirtualDisplay display_;
    float scale_;
    GLFWwindow* window_ = nullptr;
    ImGuiContext* context_ = nullptr;
    GLuint target_ = 0, framebuffer_ = 0;
    int width_ = 0, height_ = 0;
    bool ready_ = false;
};

// How far the drawn emoji is from the background with the emoji's own pixels laid over
// it (filtered as the renderer samples them, transparent beyond the emoji's own pixels):
// the largest difference of a channel, over the emoji's box and two pixels around it.
int largest_difference(const std::vector<std::uint8_t>& pixels, int width, int height, const ImFontGlyph& glyph,
                       const ImFontAtlas& atlas, ImVec2 quad_min, Rgba background) {
    const int texel_x0 = static_cast<int>(std::lround(glyph.U0 * atlas.TexWidth));
    const int texel_y0 = static_cast<int>(std::lround(glyph.V0 * atlas.TexHeight));
    const int own_width = static_cast<int>(std::lround((glyph.U1 - glyph.U0) * atlas.TexWidth));
    const int own_height = static_cast<int>(std::lround((glyph.V1 - glyph.V0) * atlas.TexHeight));
    // Premultiplied, so that transparent texels add nothing whatever their colour.
    auto own = [&](int x, int y) -> std::array<double, 4> {
        if (x < 0 || y < 0 || x >= own_width || y >= own_height) return {0, 0, 0, 0};
        const std::uint32_t t = atlas.TexPixelsRGBA32[static_cast<std::size_t>(texel_y0 + y) * atlas.TexWidth + texel_x0 + x];
        const double a = (t >> IM_COL32_A_SHIFT & 0xFF) / 255.0;
        return {(t >> IM_COL32_R_SHIFT & 0xFF) * a, (t >> IM_COL32_G_SHIFT & 0xFF) * a,
                (t >> IM_COL32_B_SHIFT & 0xFF) * a, a};
    };
    int worst = 0;
    const int x0 = static_cast<int>(std::floor(quad_min.x)) - 2, y0 = static_cast<int>(std::floor(quad_min.y)) - 2;
    for (int py = std::max(0, y0); py < std::min(height, y0 + own_height + 5); ++py) {
        for (int px = std::max(0, x0); px < std::min(width, x0 + own_width + 5); ++px) {
            const double sx = px + 0.5 - quad_min.x, sy = py + 0.5 - quad_min.y;
            std::array<double, 4> sample{0, 0, 0, 0};
            // Pixels whose centre lies outside the emoji's quad are not drawn at all; one on
            // its edge is drawn on the left and at the bottom (OpenGL's rows run bottom up).
            if (sx >= 0 && sy > 0 && sx < own_width && sy <= own_height) {
                const int ix = static_cast<int>(std::floor(sx - 0.5)), iy = static_cast<int>(std::floor(sy - 0.5));
                const double fx = sx - 0.5 - ix, fy = sy - 0.5 - iy;
                for (int k = 0; k < 4; ++k) {
                    const double weight = (k % 2 ? fx : 1 - fx) * (k / 2 ? fy : 1 - fy);
                    const auto t = own(ix + k % 2, iy + k / 2);
                    for (int c = 0; c < 4; ++c) sample[c] += weight * t[c];
                }
            }
            const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(py) * width + px) * 4;
            const double bg[3] = {static_cast<double>(background.r), static_cast<double>(background.g),
                                  static_cast<double>(background.b)};
            for (int c = 0; c < 3; ++c) {
                const double expected = bg[c] * (1 - sample[3]) + sample[c];
                worst = std::max(worst, static_cast<int>(std::lround(std::abs(p[c] - expected))));
            }
        }
    }
    return worst;
}

// Where the glyph's quad begins in the framebuffer: the top left of the vertex with its UVs.
std::optional<ImVec2> quad_min(const ImFontGlyph& glyph, float scale) {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; data && list < data->CmdListsCount; ++list) {
        for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
            if (vertex.uv.x == glyph.U0 && vertex.uv.y == glyph.V0) return ImVec2(vertex.pos.x * scale, vertex.pos.y * scale);
        }
    }
    return std::nullopt;
}

TEST(ColourEmoji, NothingOfANeighbourOrOfTheBitmapsEdgeShowsOnAnyTheme) {
    if (!std::filesystem::exists(FontFiles{}.text) || !std::filesystem::exists(FontFiles{}.color_emoji)) {
        GTEST_SKIP() << "fonts-dejavu-core or fonts-noto-color-emoji missing";
    }
    for (float scale : {1.0f, 1.5f}) {
        EmojiWindow window(scale);
        ASSERT_TRUE(window.ready()) << "no OpenGL window at scale " << scale;
        // Exact at whole pixels; between texels the renderer filters unpremultiplied
        // colours, which the emoji's soft edges allow a few levels of.
        const int tolerance = scale == 1.0f ? 2 : 12;
        for (Theme theme : {Theme::Graphite, Theme::Obsidian, Theme::Slate, Theme::Paper}) {
            const ThemePalette palette = theme_palette(theme);
            const std::vector<std::uint8_t> pixels = window.draw(palette);
            const ImFont* font = font_for_size(kTextPoints);
            for (char32_t emoji : kEmoji) {
                SCOPED_TRACE("U+" + std::to_string(static_cast<unsigned>(emoji)) + " at scale " +
                             std::to_string(scale) + " on " + std::to_string(static_cast<int>(theme)));
                const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(emoji));
                ASSERT_NE(glyph, nullptr);
                ASSERT_TRUE(glyph->Colored);
                const auto at = quad_min(*glyph, scale);
                ASSERT_TRUE(at.has_value()) << "not drawn";
                EXPECT_LE(largest_difference(pixels, window.width(), window.height(), *glyph, *ImGui::GetIO().Fonts,
                                             *at, palette.bg_main),
                          tolerance);
            }
        }
    }
}

}  // namespace
}  // namespace halvic
