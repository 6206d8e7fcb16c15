/*
 * Converts the preferences between their JSON bytes and memory, with the theme names taken from
 * kThemes. Reading parses the whole document first and then unprotects the tokens; writing
 * protects them in a copy and then serialises it. The theme has its own codec, which the record
 * walk reaches through the LocalPrefs description.
 */
#include "records/prefs.h"

namespace halvic {

// The enum value is the row index, so kThemes must list its rows in enumerator order: Slate is 2
// and takes the third row.
std::string_view stored_name(Theme theme) { return kThemes[static_cast<std::size_t>(theme)].stored; }
std::string_view display_name(Theme theme) { return kThemes[static_cast<std::size_t>(theme)].display; }

ReadError make_unknown_theme_error(std::string_view text) {
    std::string message = "unknown variant `";
    message.append(text).append("`, expected one of ");
    for (std::size_t i = 0; i < kThemes.size(); ++i) {
        if (i) message.append(", ");
        message.append("`").append(kThemes[i].stored).append("`");
    }
    return ReadError{std::move(message)};
}

// Case matters: "slate" matches, while the button text "Slate" fails.
Result<Theme, ReadError> match_theme_name(std::string_view text) {
    for (const ThemeNames& names : kThemes) {
        if (names.stored == text) return names.theme;
    }
    return Failure{make_unknown_theme_error(text)};
}

namespace records {

void FieldCodec<Theme>::read(Tokenizer& in, Theme& out, const FieldOptions&) {
    const auto matched = [&](std::string_view name) {
        auto theme = match_theme_name(name);
        // fail throws and does not return, so the dereference below is reached only with a theme.
        if (!theme) in.fail(theme.error().text);
        return *theme;
    };
    switch (in.peek()) {
    case json::ValueKind::String: out = matched(in.read_string()); return;
    case json::ValueKind::Object: {
        in.begin_object();
        std::string_view key;
        if (!in.next_key(key)) in.fail("expected value");
        out = matched(key);
        if (in.peek() != json::ValueKind::Null) detail::fail_wrong_kind(in, "unit");
        in.read_null();
        // A second member is refused. The call is also needed for a good value, since next_key
        // returning false is what ends the object, as in read_record.
        if (in.next_key(key)) in.fail("expected value");
        return;
    }
    default: in.fail("expected value");
    }
}

void FieldCodec<Theme>::read(const Value& value, Theme& out, const FieldOptions&) {
    const auto matched = [](std::string_view name) {
        auto theme = match_theme_name(name);
        if (!theme) fail_value(theme.error().text);
        return *theme;
    };
    if (value.is_string()) {
        out = matched(value.get_ref<const std::string&>());
        return;
    }
    // The size test comes first so that begin() has a member to point at; an empty object falls
    // through to the failure.
    if (value.is_object() && value.size() == 1) {
        out = matched(value.begin().key());
        if (!value.begin().value().is_null()) detail::fail_wrong_kind(value.begin().value(), "unit");
        return;
    }
    fail_value("expected value");
}

void FieldCodec<Theme>::write(JsonWriter& out, Theme value) { out.string(stored_name(value)); }

template <>
const RecordDescription<LocalPrefs>& description_of<LocalPrefs>() {
    // A missing theme key leaves Graphite, but a null theme fails because its codec takes only a
    // string or an object.
    static constexpr std::array fields{
        field<&LocalPrefs::theme>("theme"),
        field<&LocalPrefs::session_token>("session_token"),
        field<&LocalPrefs::csrf_token>("csrf_token"),
    };
    static constexpr RecordDescription<LocalPrefs> description{"LocalPrefs", fields};
    return description;
}

}  // namespace records

Result<Theme, ReadError> read_theme_from_bytes(json::Tokenizer& in) { return records::read_at<Theme>(in); }

Result<LocalPrefs, ReadError> read_local_prefs_from_bytes(std::string_view bytes, TokenProtector& protector) {
    auto prefs = records::read_document<LocalPrefs>(bytes);
    if (!prefs) return prefs;
    // Pointers to the optionals let one loop change both tokens in place.
    for (std::optional<std::string>* token : {&prefs->session_token, &prefs->csrf_token}) {
        if (!*token) continue;
        if (auto clear = protector.unprotect(**token)) *token = std::move(*clear);
    }
    return prefs;
}

std::string write_local_prefs_json(const LocalPrefs& prefs, TokenProtector& protector) {
    // Works on a copy so that the caller's tokens stay clear in memory. A token that is none is
    // still written, as null.
    LocalPrefs stored = prefs;
    for (std::optional<std::string>* token : {&stored.session_token, &stored.csrf_token}) {
        if (*token) *token = protector.protect(**token);
    }
    std::string out;
    records::JsonWriter writer(out, records::JsonWriter::Style::Pretty);
    records::write_record(writer, stored);
    return out;
}

}  // namespace halvic
