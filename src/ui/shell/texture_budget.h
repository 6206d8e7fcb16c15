// How many image pixels the GUI keeps as textures at once. A long channel of large
// pictures would otherwise hold every picture it ever showed; past the budget, the
// textures of the pictures farthest from the view are let go (their messages keep their
// places and fetch them again, from the disk cache, when they come back into view).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace halvic {

// The pixel memory of the resident textures beyond which some are let go.
inline constexpr std::size_t kTextureBudgetBytes = std::size_t{32} << 20;

inline constexpr float kNotShown = std::numeric_limits<float>::infinity();

struct ResidentTexture {
    std::size_t bytes = 0;
    float distance = kNotShown;  // from the view, in points; 0 on screen
    bool kept = false;           // never let go (on screen, or in the lightbox)
};

// The indices of the textures to let go so that the rest fits the budget: farthest
// first (equal distances: the later index first), never a kept one or one at distance
// 0. Empty when they fit already.
std::vector<std::size_t> textures_to_let_go(const std::vector<ResidentTexture>& textures,
                                            std::size_t budget = kTextureBudgetBytes);

// Width x height x 4.
std::size_t texture_bytes(std::uint32_t width, std::uint32_t height);

}  // namespace halvic
