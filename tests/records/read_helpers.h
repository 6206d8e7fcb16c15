// Test helpers: read a text as a record through each input kind.
#pragma once

#include <string>
#include <string_view>

#include "records/json_source.h"
#include "records/json_value.h"
#include "records/record_io.h"
#include "sliced_source.h"

namespace halvic::testing {

using TrickleSource = SlicedSource;

enum class Input { Reply, File, Event };
inline const char* input_name(Input input) {
    return input == Input::Reply ? "reply" : input == Input::File ? "file" : "event";
}

// Reads a whole text as one T from the given input kind: a reply body (trickled), file
// bytes (one buffer), or a realtime event text (parsed into a value first).
template <class T>
Result<T, ReadError> read_as(Input input, std::string_view text) {
    switch (input) {
    case Input::Reply: {
        TrickleSource source(text);
        return records::read_document<T>(source);
    }
    case Input::File: return records::read_document<T>(text);
    case Input::Event: {
        auto value = json::parse_value(text);
        if (!value) return Failure{value.error()};
        return records::read_value_as<T>(*value);
    }
    }
    return Failure{ReadError{"unreachable"}};
}

inline std::string nested(std::string_view open, std::string_view close, int depth, std::string_view center = "") {
    std::string out;
    for (int i = 0; i < depth; ++i) out += open;
    out += center;
    for (int i = 0; i < depth; ++i) out += close;
    return out;
}

}  // namespace halvic::testing
