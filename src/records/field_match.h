// The key matcher of a described record: the index of the field with exactly this key in
// declaration order, or none for a key whose value the readers skip.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "records/record_io.h"

namespace halvic::records {

template <class T>
std::optional<std::size_t> match_field(std::string_view key) {
    const int index = detail::find_field(description_of<T>(), key);
    if (index < 0) return std::nullopt;
    return static_cast<std::size_t>(index);
}

}  // namespace halvic::records
