// Which textures are let go past the budget.
#include <gtest/gtest.h>

#include "ui/shell/texture_budget.h"

namespace halvic {
namespace {

TEST(TextureBudget, FarthestGoFirstAndNothingOnScreenOrKeptGoes) {
    constexpr std::size_t kMb = std::size_t{1} << 20;
    struct Case {
        const char* name;
        std::vector<ResidentTexture> textures;
        std::size_t budget;
        std::vector<std::size_t> let_go;
    };
    const Case cases[] = {
        {"within the budget", {{10 * kMb, 500}, {10 * kMb, 0}}, 20 * kMb, {}},
        {"one over: the farthest", {{10 * kMb, 500}, {10 * kMb, 900}, {10 * kMb, 0}}, 25 * kMb, {1}},
        {"until it fits, farthest first", {{10 * kMb, 100}, {10 * kMb, 900}, {10 * kMb, 300}, {10 * kMb, 0}}, 15 * kMb, {1, 2, 0}},
        {"not shown by any loaded message first", {{10 * kMb, 900}, {10 * kMb, kNotShown}}, 15 * kMb, {1}},
        {"a small far one is not enough", {{1 * kMb, 900}, {10 * kMb, 400}, {10 * kMb, 0}}, 12 * kMb, {0, 1}},
        {"on screen and kept stay even over the budget",
         {{10 * kMb, 0}, {10 * kMb, kNotShown, true}, {10 * kMb, 700, true}}, 5 * kMb, {}},
        {"equal distances: the later one", {{10 * kMb, 300}, {10 * kMb, 300}}, 15 * kMb, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textures_to_let_go(c.textures, c.budget), c.let_go);
    }
}

TEST(TextureBudget, BytesOfAPicture) {
    EXPECT_EQ(texture_bytes(960, 960), std::size_t{3686400});
    EXPECT_EQ(texture_bytes(0, 5), std::size_t{0});
    EXPECT_EQ(texture_bytes(65535, 65535), std::size_t{65535} * 65535 * 4);  // no 32-bit overflow
}

}  // namespace
}  // namespace halvic
