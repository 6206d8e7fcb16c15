// Descriptor-driven reading and writing of records.
//
// Each record type describes its fields once (key, member, kind) in a RecordDescription;
// the readers for the reply stream and file bytes (over the Tokenizer) and for parsed
// values (over json::Value), and the declaration-order writer, all walk that description.
// Field types follow from the member's C++ type:
//   std::string               text             bool                  flag
//   std::uint64_t             count            std::int32_t/int64_t  int32 / int64
//   std::optional<X>          optional X       std::vector<X>        list of X
//   std::map<std::string, Y>  map of text to Y a described record    the record
// A type with its own JSON form specialises FieldCodec (see the theme of the preferences).
//
// Sections:
//   Failure helpers          fail_value, describe_found, count names, FieldOptions
//   Record descriptions      FieldDescription, RecordDescription, description_of, field<>()
//   The generic record walk  the object and array forms, the declaration-order writer
//   Field codecs             text, flag, counts, signed integers, optional, list, map, record
//   Entry-point helpers      read_at, read_document, read_value_as (a ReadError, never a
//                            throw) and append_json
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/json_tokenizer.h"
#include "records/json_value.h"
#include "records/json_writer.h"
#include "records/read_error.h"
#include "records/result.h"

namespace halvic::records {

using json::Tokenizer;
using json::Value;

// Where a read fails in a parsed value there is no position to report.
[[noreturn]] void fail_value(std::string message);

// How a failure names the value that was found ("null", "string \"x\"", "integer `5`", ...).
std::string describe_found(Tokenizer& in);  // consumes the value
std::string describe_found(const Value& value);

// The name of an unsigned field type in failure texts: most counts say "usize", a few "u64".
enum class CountName : std::uint8_t { Usize, U64 };
inline const char* count_name(CountName name) { return name == CountName::U64 ? "u64" : "usize"; }

enum class FieldKind : std::uint8_t { Defaulted, Required };

struct FieldOptions {
    FieldKind kind = FieldKind::Defaulted;
    CountName count_name = CountName::Usize;
};

template <class T>
struct FieldCodec;

// ---------------------------------------------------------------------------------------
// Record descriptions

template <class T>
struct FieldDescription {
    std::string_view key;
    FieldOptions options;
    void (*read_stream)(Tokenizer&, T&, const FieldOptions&);
    void (*read_value)(const Value&, T&, const FieldOptions&);
    void (*write)(JsonWriter&, const T&);
    bool accepts_null;  // optional types take null as none
};

namespace detail {
// A required field of an optional type may be left out of the object form (it is then
// none); only the array form must hold it.
template <class T>
constexpr bool required_in_object(const FieldDescription<T>& f) {
    return f.options.kind == FieldKind::Required && !f.accepts_null;
}
}  // namespace detail

template <class T>
struct RecordDescription {
    constexpr RecordDescription(std::string_view type_name, std::span<const FieldDescription<T>> fields)
        : type_name(type_name), fields(fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (detail::required_in_object(fields[i])) required_in_object_fields |= std::uint64_t{1} << i;
        }
    }
    std::string_view type_name;  // "HalvicUser": failures say "struct HalvicUser"
    std::span<const FieldDescription<T>> fields;  // at most 64
    std::uint64_t required_in_object_fields = 0;   // bit i: field i must be in the object form
};

// Specialised (declared in the record's header, defined in its .cpp) for every record:
//   template <> const RecordDescription<HalvicUser>& description_of<HalvicUser>();
template <class T>
const RecordDescription<T>& description_of();

template <class T>
struct IsRecord : std::false_type {};
#define HALVIC_DESCRIBED_RECORD(Type)                  \
    template <>                                        \
    struct IsRecord<Type> : std::true_type {};         \
    template <>                                        \
    const RecordDescription<Type>& description_of<Type>()

namespace detail {
template <class M>
struct MemberPointer;
template <class Owner, class Member>
struct MemberPointer<Member Owner::*> {
    using owner = Owner;
    using member = Member;
};
template <class M>
struct IsOptional : std::false_type {};
template <class X>
struct IsOptional<std::optional<X>> : std::true_type {};
}  // namespace detail

// One field of a description: field<&HalvicUser::id>("id").
template <auto Member>
constexpr auto field(std::string_view key, FieldOptions options = {}) {
    using Owner = typename detail::MemberPointer<decltype(Member)>::owner;
    using M = typename detail::MemberPointer<decltype(Member)>::member;
    return FieldDescription<Owner>{
        key,
        options,
        [](Tokenizer& in, Owner& record, const FieldOptions& o) {
            FieldCodec<M>::read(in, record.*Member, o);
        },
        [](const Value& value, Owner& record, const FieldOptions& o) {
            FieldCodec<M>::read(value, record.*Member, o);
        },
        [](JsonWriter& out, const Owner& record) { FieldCodec<M>::write(out, record.*Member); },
        detail::IsOptional<M>::value,
    };
}

// ---------------------------------------------------------------------------------------
// The generic record walk (record_io.cpp holds the type-independent parts)

namespace detail {
std::string expectation_of(std::string_view type_name);  // "struct X"
std::string length_text_of(std::string_view type_name, std::size_t fields);
[[noreturn]] void fail_duplicate(Tokenizer& in, std::string_view key);
[[noreturn]] void fail_missing(Tokenizer* in, std::string_view key);
[[noreturn]] void fail_wrong_kind(Tokenizer& in, std::string_view expectation);
[[noreturn]] void fail_wrong_kind(const Value& value, std::string_view expectation);
[[noreturn]] void fail_short_array(Tokenizer* in, std::size_t given, std::string_view type_name,
                                   std::size_t fields);
[[noreturn]] void fail_long_array(std::size_t given);

// Whether two keys are the same bytes. Keys are short: up to 16 bytes they are compared as
// two machine words each (overlapping where shorter), without a call into the C library.
inline bool same_key(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    const auto word_at = [](std::string_view text, std::size_t at, auto word) {
        std::memcpy(&word, text.data() + at, sizeof word);
        return word;
    };
    if (size >= 8 && size <= 16) {
        return word_at(a, 0, std::uint64_t{}) == word_at(b, 0, std::uint64_t{}) &&
               word_at(a, size - 8, std::uint64_t{}) == word_at(b, size - 8, std::uint64_t{});
    }
    if (size >= 4 && size < 8) {
        return word_at(a, 0, std::uint32_t{}) == word_at(b, 0, std::uint32_t{}) &&
               word_at(a, size - 4, std::uint32_t{}) == word_at(b, size - 4, std::uint32_t{});
    }
    return a == b;
}

// The index of the field with this key, or -1. A service writes the members of a record
// in one order, most often the description's own: the field `likely` (the one after the
// last found) is tried before the whole list.
template <class T>
int find_field(const RecordDescription<T>& d, std::string_view key, std::size_t likely = 0) {
    if (likely < d.fields.size() && same_key(d.fields[likely].key, key)) return static_cast<int>(likely);
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
        if (same_key(d.fields[i].key, key)) return static_cast<int>(i);
    }
    return -1;
}

// The key of the first missing field in declaration order: the one a failure names.
template <class T>
std::string_view first_missing_key(const RecordDescription<T>& d, std::uint64_t missing) {
    return d.fields[static_cast<std::size_t>(std::countr_zero(missing))].key;
}
}  // namespace detail

// Reads into a record that is still as default-made (every reader starts from a fresh
// value), so fields that the input leaves out keep their defaults without a reset here.
template <class T>
void read_record(Tokenizer& in, T& record) {
    const RecordDescription<T>& d = description_of<T>();
    switch (in.peek()) {
    case json::ValueKind::Object: {
        in.begin_object();
        std::uint64_t seen = 0;  // no record has more than 64 fields
        std::size_t likely = 0;
        std::string_view key;
        while (in.next_key(key)) {
            const int index = detail::find_field(d, key, likely);
            if (index < 0) {
                in.skip_value();
                continue;
            }
            likely = static_cast<std::size_t>(index) + 1;
            const std::uint64_t bit = std::uint64_t{1} << index;
            if (seen & bit) detail::fail_duplicate(in, d.fields[index].key);
            seen |= bit;
            const auto& f = d.fields[index];
            f.read_stream(in, record, f.options);
        }
        // The first missing field in declaration order is the one named.
        if (const std::uint64_t missing = d.required_in_object_fields & ~seen) {
            detail::fail_missing(&in, detail::first_missing_key(d, missing));
        }
        return;
    }
    case json::ValueKind::Array: {
        in.begin_array();
        std::size_t given = 0;
        for (; given < d.fields.size(); ++given) {
            if (!in.next_element()) break;
            const auto& f = d.fields[given];
            f.read_stream(in, record, f.options);
        }
        if (given == d.fields.size()) {
            in.end_array();
        }
        for (std::size_t i = given; i < d.fields.size(); ++i) {
            if (d.fields[i].options.kind == FieldKind::Required) {
                detail::fail_short_array(&in, given, d.type_name, d.fields.size());
            }
        }
        return;
    }
    default:
        detail::fail_wrong_kind(in, detail::expectation_of(d.type_name));
    }
}

template <class T>
void read_record(const Value& value, T& record) {
    const RecordDescription<T>& d = description_of<T>();
    record = T{};
    if (value.is_object()) {
        std::uint64_t seen = 0;
        for (auto it = value.begin(); it != value.end(); ++it) {
            const int index = detail::find_field(d, it.key());
            if (index < 0) continue;
            seen |= std::uint64_t{1} << index;
            const auto& f = d.fields[index];
            f.read_value(it.value(), record, f.options);
        }
        if (const std::uint64_t missing = d.required_in_object_fields & ~seen) {
            detail::fail_missing(nullptr, detail::first_missing_key(d, missing));
        }
        return;
    }
    if (value.is_array()) {
        if (value.size() > d.fields.size()) detail::fail_long_array(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            const auto& f = d.fields[i];
            f.read_value(value[i], record, f.options);
        }
        for (std::size_t i = value.size(); i < d.fields.size(); ++i) {
            if (d.fields[i].options.kind == FieldKind::Required) {
                detail::fail_short_array(nullptr, value.size(), d.type_name, d.fields.size());
            }
        }
        return;
    }
    detail::fail_wrong_kind(value, detail::expectation_of(d.type_name));
}

// Writes every field in declaration order, none left out (the workspace cache form).
template <class T>
void write_record(JsonWriter& out, const T& record) {
    const RecordDescription<T>& d = description_of<T>();
    out.begin_object();
    for (const auto& f : d.fields) {
        out.key(f.key);
        f.write(out, record);
    }
    out.end_object();
}

// ---------------------------------------------------------------------------------------
// Field codecs for the type vocabulary

void read_text(Tokenizer& in, std::string& out);
void read_text(const Value& value, std::string& out);
void read_flag(Tokenizer& in, bool& out);
void read_flag(const Value& value, bool& out);
void read_count(Tokenizer& in, std::uint64_t& out, CountName name);
void read_count(const Value& value, std::uint64_t& out, CountName name);
void read_signed(Tokenizer& in, std::int64_t& out, std::int64_t min, std::int64_t max, const char* name);
void read_signed(const Value& value, std::int64_t& out, std::int64_t min, std::int64_t max,
                 const char* name);
[[noreturn]] void fail_not_sequence(Tokenizer& in);
[[noreturn]] void fail_not_sequence(const Value& value);
[[noreturn]] void fail_not_map(Tokenizer& in);
[[noreturn]] void fail_not_map(const Value& value);

template <>
struct FieldCodec<std::string> {
    static void read(Tokenizer& in, std::string& out, const FieldOptions&) { read_text(in, out); }
    static void read(const Value& v, std::string& out, const FieldOptions&) { read_text(v, out); }
    static void write(JsonWriter& out, const std::string& value) { out.string(value); }
};

template <>
struct FieldCodec<bool> {
    static void read(Tokenizer& in, bool& out, const FieldOptions&) { read_flag(in, out); }
    static void read(const Value& v, bool& out, const FieldOptions&) { read_flag(v, out); }
    static void write(JsonWriter& out, bool value) { out.boolean(value); }
};

template <>
struct FieldCodec<std::uint64_t> {
    static void read(Tokenizer& in, std::uint64_t& out, const FieldOptions& o) {
        read_count(in, out, o.count_name);
    }
    static void read(const Value& v, std::uint64_t& out, const FieldOptions& o) {
        read_count(v, out, o.count_name);
    }
    static void write(JsonWriter& out, std::uint64_t value) { out.unsigned_integer(value); }
};

template <class Int, const char* Name>
struct SignedCodec {
    template <class In>
    static void read(In& in, Int& out, const FieldOptions&) {
        std::int64_t wide = 0;
        read_signed(in, wide, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max(), Name);
        out = static_cast<Int>(wide);
    }
    static void write(JsonWriter& out, Int value) { out.signed_integer(value); }
};
inline constexpr char kI32Name[] = "i32";
inline constexpr char kI64Name[] = "i64";
template <>
struct FieldCodec<std::int32_t> : SignedCodec<std::int32_t, kI32Name> {};
template <>
struct FieldCodec<std::int64_t> : SignedCodec<std::int64_t, kI64Name> {};

template <class X>
struct FieldCodec<std::optional<X>> {
    static void read(Tokenizer& in, std::optional<X>& out, const FieldOptions& o) {
        if (in.peek() == json::ValueKind::Null) {
            in.read_null();
            out.reset();
            return;
        }
        out.emplace();
        FieldCodec<X>::read(in, *out, o);
    }
    static void read(const Value& v, std::optional<X>& out, const FieldOptions& o) {
        if (v.is_null()) {
            out.reset();
            return;
        }
        out.emplace();
        FieldCodec<X>::read(v, *out, o);
    }
    static void write(JsonWriter& out, const std::optional<X>& value) {
        if (value) {
            FieldCodec<X>::write(out, *value);
        } else {
            out.null();
        }
    }
};

template <class X>
struct FieldCodec<std::vector<X>> {
    static void read(Tokenizer& in, std::vector<X>& out, const FieldOptions& o) {
        if (in.peek() != json::ValueKind::Array) fail_not_sequence(in);
        out.clear();
        in.begin_array();
        // Each element is read in its place: a failure fails the whole read anyway.
        while (in.next_element()) FieldCodec<X>::read(in, out.emplace_back(), o);
    }
    static void read(const Value& v, std::vector<X>& out, const FieldOptions& o) {
        if (!v.is_array()) fail_not_sequence(v);
        out.clear();
        out.reserve(v.size());
        for (const Value& element : v) {
            X item{};
            FieldCodec<X>::read(element, item, o);
            out.push_back(std::move(item));
        }
    }
    static void write(JsonWriter& out, const std::vector<X>& value) {
        out.begin_array();
        for (const X& element : value) FieldCodec<X>::write(out, element);
        out.end_array();
    }
};

// A map keeps the later of two members with the same name, in every input kind.
template <class Y>
struct FieldCodec<std::map<std::string, Y>> {
    static void read(Tokenizer& in, std::map<std::string, Y>& out, const FieldOptions& o) {
        if (in.peek() != json::ValueKind::Object) fail_not_map(in);
        out.clear();
        in.begin_object();
        std::string_view key;
        while (in.next_key(key)) {
            Y item{};
            std::string name(key);
            FieldCodec<Y>::read(in, item, o);
            out.insert_or_assign(std::move(name), std::move(item));
        }
    }
    static void read(const Value& v, std::map<std::string, Y>& out, const FieldOptions& o) {
        if (!v.is_object()) fail_not_map(v);
        out.clear();
        for (auto it = v.begin(); it != v.end(); ++it) {
            Y item{};
            FieldCodec<Y>::read(it.value(), item, o);
            out.insert_or_assign(it.key(), std::move(item));
        }
    }
    static void write(JsonWriter& out, const std::map<std::string, Y>& value) {
        out.begin_object();
        for (const auto& [key, item] : value) {
            out.key(key);
            FieldCodec<Y>::write(out, item);
        }
        out.end_object();
    }
};

// Nested records. Records have no per-field options of their own to pass on.
template <class R>
    requires IsRecord<R>::value
struct FieldCodec<R> {
    static void read(Tokenizer& in, R& out, const FieldOptions&) { read_record(in, out); }
    static void read(const Value& v, R& out, const FieldOptions&) { read_record(v, out); }
    static void write(JsonWriter& out, const R& value) { write_record(out, value); }
};

// ---------------------------------------------------------------------------------------
// Entry-point helpers: catch the internal failure and hand back a ReadError.

// Reads one value of type T at the tokenizer's position (nested entry points).
template <class T>
Result<T, ReadError> read_at(Tokenizer& in) {
    try {
        T value{};
        FieldCodec<T>::read(in, value, FieldOptions{});
        return value;
    } catch (const ReadFailure& failure) {
        return Failure{ReadError{failure.text()}};
    }
}

// Reads a whole input as one T: the value, then only white space up to the end.
template <class T>
Result<T, ReadError> read_document(json::ByteSource& source) {
    try {
        Tokenizer in(source);
        T value{};
        FieldCodec<T>::read(in, value, FieldOptions{});
        in.finish();
        return value;
    } catch (const ReadFailure& failure) {
        return Failure{ReadError{failure.text()}};
    }
}

template <class T>
Result<T, ReadError> read_document(std::string_view bytes) {
    json::MemorySource source(bytes);
    return read_document<T>(source);
}

template <class T>
Result<T, ReadError> read_value_as(const Value& value) {
    try {
        T out{};
        FieldCodec<T>::read(value, out, FieldOptions{});
        return out;
    } catch (const ReadFailure& failure) {
        return Failure{ReadError{failure.text()}};
    }
}

// The compact declaration-order form of one value (the workspace cache's writers).
template <class T>
void append_json(std::string& buffer, const T& value) {
    JsonWriter out(buffer, JsonWriter::Style::Compact);
    FieldCodec<T>::write(out, value);
}

}  // namespace halvic::records
