// The preferences file: the colour theme and the two session tokens, read from the file's
// bytes and written in its exact pretty form, with the tokens protected on disk.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "records/record_io.h"
#include "records/token_protector.h"

namespace halvic {

enum class Theme { Graphite, Obsidian, Slate, Paper };

struct ThemeNames {
    Theme theme;
    std::string_view stored;   // in the preferences file
    std::string_view display;  // on the theme buttons
};
inline constexpr std::array<ThemeNames, 4> kThemes{{
    {Theme::Graphite, "graphite", "Graphite"},
    {Theme::Obsidian, "obsidian", "Obsidian"},
    {Theme::Slate, "slate", "Slate"},
    {Theme::Paper, "paper", "Paper"},
}};

std::string_view stored_name(Theme theme);
std::string_view display_name(Theme theme);

// The theme whose stored name equals the text exactly, or the unknown-variant failure.
Result<Theme, ReadError> match_theme_name(std::string_view text);
ReadError make_unknown_theme_error(std::string_view text);

struct LocalPrefs {
    Theme theme = Theme::Graphite;
    std::optional<std::string> session_token;  // clear in memory, protected on disk
    std::optional<std::string> csrf_token;
    bool operator==(const LocalPrefs&) const = default;
};

namespace records {
// The theme's own JSON form: a stored name as a string, or an object whose one member is
// a stored name with the value null.
template <>
struct FieldCodec<Theme> {
    static void read(Tokenizer& in, Theme& out, const FieldOptions&);
    static void read(const Value& value, Theme& out, const FieldOptions&);
    static void write(JsonWriter& out, Theme value);
};
HALVIC_DESCRIBED_RECORD(LocalPrefs);
}  // namespace records

// The file bytes positioned at the theme value.
Result<Theme, ReadError> read_theme_from_bytes(json::Tokenizer& in);

// The whole preferences file; the tokens come back clear (a token that does not unprotect
// is taken as the token itself).
Result<LocalPrefs, ReadError> read_local_prefs_from_bytes(std::string_view bytes, TokenProtector& protector);

// The complete bytes of the preferences file: pretty, two spaces, no final line feed. A
// token that cannot be protected is written as null, never in the clear.
std::string write_local_prefs_json(const LocalPrefs& prefs, TokenProtector& protector);

}  // namespace halvic
