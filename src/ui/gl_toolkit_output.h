// The toolkit output of the window shell: the clipboard through Dear ImGui (GLFW) and
// image textures as OpenGL textures. GUI thread only, while the GL context is current.
#pragma once

#include "app/toolkit_output.h"

namespace halvic {

class GlToolkitOutput final : public ToolkitOutput {
public:
    void copy_to_clipboard(std::string text) override;
    std::uint64_t load_texture(const std::string& name, const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                               std::uint32_t height) override;
    void release_texture(std::uint64_t handle) override;
};

}  // namespace halvic
