// Parsing a whole JSON text into a value tree (nlohmann::json), with the tokenizer's
// strict syntax, a budget of 128 nesting levels (at most 127 arrays and objects open at
// once), and a repeated member name keeping the later value.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "records/json_source.h"
#include "records/read_error.h"
#include "records/result.h"

namespace halvic::json {

using Value = nlohmann::json;

inline constexpr int kNestingBudget = 128;

// The whole input must be one value followed only by white space.
Result<Value, ReadError> parse_value(ByteSource& source);
Result<Value, ReadError> parse_value(std::string_view text);

}  // namespace halvic::json
