// Result<void>: an act that only succeeds or fails reads as what it is in a condition,
// and a text alone never passes for either outcome.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>

#include "records/result.h"

namespace halvic {
namespace {

Result<void> act(bool fails) {
    if (fails) return fail_with("Download fehlgeschlagen.");
    return {};
}

TEST(ResultOfAnAct, SuccessIsTrueAndAFailureCarriesItsText) {
    if (auto done = act(false); !done) ADD_FAILURE() << "success read as a failure: " << done.error();
    const Result<void> failed = act(true);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Download fehlgeschlagen.");

    static_assert(!std::is_constructible_v<Result<void>, std::string>, "a text must say it is a failure");
    static_assert(!std::is_constructible_v<Result<void>, std::optional<std::string>>);
    static_assert(!std::is_convertible_v<Result<void>, bool>, "only a condition asks it");
}

}  // namespace
}  // namespace halvic
