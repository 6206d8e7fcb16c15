#include "records/json_value.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <locale.h>
#include <stdlib.h>

#include "records/json_tokenizer.h"

namespace halvic::json {

namespace {

// The number's text as a double, independent of the process locale (a GUI may switch
// LC_NUMERIC to one whose decimal point is a comma). Overflow gives an infinity, as
// strtod does.
double to_double(std::string_view text) {
    const std::string copy(text);
#if defined(_WIN32)
    static const _locale_t c_locale = _create_locale(LC_NUMERIC, "C");
    return _strtod_l(copy.c_str(), nullptr, c_locale);
#else
    static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    return strtod_l(copy.c_str(), nullptr, c_locale);
#endif
}

struct Open {
    Value* node;
    bool object;
};

Value parse_with(Tokenizer& in) {
    Value root;
    // Containers being filled, innermost last; the C stack stays flat at any depth.
    std::vector<Open> open;
    int levels_left = kNestingBudget;
    Value* slot = &root;
    for (;;) {
        switch (in.peek()) {
        case ValueKind::Null:
            in.read_null();
            *slot = nullptr;
            break;
        case ValueKind::Boolean: *slot = in.read_bool(); break;
        case ValueKind::Number: {
            const Number n = in.read_number();
            switch (n.form) {
            case Number::Form::Unsigned: *slot = n.unsigned_value; break;
            case Number::Form::Negative: *slot = n.negative_value; break;
            case Number::Form::NonInteger: *slot = to_double(n.text); break;
            }
            break;
        }
        case ValueKind::String: *slot = std::string(in.read_string()); break;
        case ValueKind::Array:
        case ValueKind::Object: {
            const bool object = in.peek() == ValueKind::Object;
            if (object) {
                in.begin_object();
            } else {
                in.begin_array();
            }
            if (levels_left == 1) in.fail("recursion limit exceeded");
            --levels_left;
            *slot = object ? Value::object() : Value::array();
            open.push_back({slot, object});
            break;
        }
        }
        // Find where the next value goes, closing finished containers on the way.
        slot = nullptr;
        while (!open.empty()) {
            Open& top = open.back();
            if (top.object) {
                std::string_view key;
                if (in.next_key(key)) {
                    // operator[] finds an earlier member of the same name: the later value
                    // replaces it.
                    slot = &(*top.node)[std::string(key)];
                    break;
                }
            } else if (in.next_element()) {
                top.node->push_back(nullptr);
                slot = &top.node->back();
                break;
            }
            open.pop_back();
            ++levels_left;
        }
        if (!slot) break;
    }
    in.finish();
    return root;
}

}  // namespace

Result<Value, ReadError> parse_value(ByteSource& source) {
    try {
        Tokenizer in(source);
        return parse_with(in);
    } catch (const ReadFailure& failure) {
        return Failure{ReadError{failure.text()}};
    }
}

Result<Value, ReadError> parse_value(std::string_view text) {
    MemorySource source(text);
    return parse_value(source);
}

}  // namespace halvic::json
