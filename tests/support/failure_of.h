// The failure text of an act that only succeeds or fails, or none when it succeeded, so
// that one expectation compares either outcome.
#pragma once

#include <optional>

#include "records/result.h"

namespace halvic::testing {

template <class E>
std::optional<E> failure_of(const Result<void, E>& outcome) {
    if (outcome) return std::nullopt;
    return outcome.error();
}

}  // namespace halvic::testing
