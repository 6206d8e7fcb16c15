#include "ui/shell/texture_budget.h"

#include <algorithm>
#include <numeric>

namespace halvic {

std::vector<std::size_t> textures_to_let_go(const std::vector<ResidentTexture>& textures, std::size_t budget) {
    std::size_t total = 0;
    for (const ResidentTexture& texture : textures) total += texture.bytes;
    if (total <= budget) return {};
    std::vector<std::size_t> order(textures.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (textures[a].distance != textures[b].distance) return textures[a].distance > textures[b].distance;
        return a > b;
    });
    std::vector<std::size_t> chosen;
    for (std::size_t index : order) {
        if (total <= budget) break;
        const ResidentTexture& texture = textures[index];
        if (texture.kept || texture.distance <= 0) continue;
        chosen.push_back(index);
        total -= texture.bytes;
    }
    return chosen;
}

std::size_t texture_bytes(std::uint32_t width, std::uint32_t height) {
    return std::size_t{width} * std::size_t{height} * 4;
}

}  // namespace halvic
