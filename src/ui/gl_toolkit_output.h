// The toolkit output of the window shell: the clipboard through Dear ImGui (GLFW) and
// image textures as OpenGL textures. GUI thread only, while the GL context is current.
#pragma once

#include <set>

#include "app/toolkit_output.h"

namespace halvic {

// Textures still alive when it goes (with the application, while the GL context is still
// current) are released then.
class GlToolkitOutput final : public ToolkitOutput {
public:
    GlToolkitOutput() = default;
    GlToolkitOutput(const GlToolkitOutput&) = delete;
    GlToolkitOutput& operator=(const GlToolkitOutput&) = delete;
    ~GlToolkitOutput() override;
    void copy_to_clipboard(std::string text) override;
    std::uint64_t load_texture(const std::string& name, const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                               std::uint32_t height) override;
    void release_texture(std::uint64_t handle) override;

private:
    std::set<std::uint64_t> live_;
};

}  // namespace halvic
