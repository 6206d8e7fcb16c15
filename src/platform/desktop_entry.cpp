#include "platform/desktop_entry.h"

#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "records/unicode_text.h"

namespace halvic {

namespace {

constexpr std::string_view kHandlerKey = "x-scheme-handler/halvic";
constexpr std::string_view kDefaultSection = "[Default Applications]";
constexpr std::size_t kMimeappsLimit = 1024 * 1024;
// The characters that the Exec key reserves: an argument that holds one is quoted.
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#`()";

// An empty variable counts as unset, and that test must come before front(), which needs at least
// one character.
std::optional<std::filesystem::path> absolute_variable(const Environment& environment, const std::string& name) {
    auto value = environment.get(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

// Valid UTF-8 without control characters: what a desktop entry can hold.
bool is_writable_text(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        const Utf8Step step = utf8_step_at(text, offset);
        const char32_t c = step.code_point;
        // Covers the C0 controls, DEL and the C1 range. A newline above all must not pass, since
        // it would end the value and start a new line of the entry. Empty text passes.
        if (!step.valid || c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) return false;
        offset = step.end;
    }
    return true;
}

// A string value: the backslash is the one character that needs its escape here, since
// control characters are refused before.
std::optional<std::string> string_value(std::string_view text) {
    if (!is_writable_text(text)) return std::nullopt;
    std::string out;
    for (char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The desktop folder from user-dirs.dirs ("$HOME/..." or an absolute path), else ~/Desktop.
std::filesystem::path desktop_folder(const std::filesystem::path& home, const std::filesystem::path& config) {
    std::optional<std::string> text = read_file_capped(config / "user-dirs.dirs", 64 * 1024);
    if (text) {
        std::istringstream lines(*text);
        std::string line;
        while (std::getline(lines, line)) {
            constexpr std::string_view key = "XDG_DESKTOP_DIR=\"";
            if (!line.starts_with(key) || !line.ends_with('"')) continue;
            std::string value = line.substr(key.size(), line.size() - key.size() - 1);
            // Dropping all six characters of "$HOME/" leaves a relative path: "$HOME/Schreibtisch"
            // gives home / "Schreibtisch". With the slash kept, the path join would discard home.
            // A value of another form is passed over and the search goes on.
            if (value.starts_with("$HOME/")) return home / value.substr(6);
            if (value.starts_with("/")) return value;
        }
    }
    return home / "Desktop";
}

// A failure to create the folder is not checked here, because the write that follows reports it.
// The mode is set after the write, on the file then at that path, and does not affect the result.
bool write_entry(const std::filesystem::path& folder, const std::string& text, bool executable) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path path = folder / kDesktopEntryName;
    if (!write_file_atomically(path, text)) return false;
    if (executable) ::chmod(path.c_str(), 0755);
    return true;
}

// The blanks and tabs around a mimeapps.list item (its own syntax, not Unicode white space).
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The handler line's value without our entry; empty when nothing else is left.
std::string without_our_entry(std::string_view value) {
    std::string out;
    std::size_t start = 0;
    // The bound includes value.size() so that an empty last item is still a valid substr; start
    // then becomes size + 1 and the loop ends. "halvic.desktop;other.desktop;" gives the items
    // "halvic.desktop", "other.desktop" and "", and returns "other.desktop;".
    while (start <= value.size()) {
        std::size_t end = value.find(';', start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view item = trimmed(value.substr(start, end - start));
        if (!item.empty() && item != kDesktopEntryName) {
            out += item;
            out += ';';
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

std::optional<DesktopFolders> desktop_folders(const Environment& environment) {
    const auto home = absolute_variable(environment, "HOME");
    auto data_home = absolute_variable(environment, "XDG_DATA_HOME");
    auto config_home = absolute_variable(environment, "XDG_CONFIG_HOME");
    if (!data_home && home) data_home = *home / ".local" / "share";
    if (!config_home && home) config_home = *home / ".config";
    // HOME may be missing as long as both XDG variables are set; the desktop folder then stays
    // empty, since it is looked up only from HOME.
    if (!data_home || !config_home) return std::nullopt;

    DesktopFolders folders;
    folders.applications = *data_home / "applications";
    folders.icons = *data_home / "icons" / "hicolor" / "256x256" / "apps";
    folders.mimeapps = *config_home / "mimeapps.list";
    if (home) {
        std::error_code error;
        std::filesystem::path desktop = desktop_folder(*home, *config_home);
        if (std::filesystem::is_directory(desktop, error)) folders.desktop = desktop;
    }
    return folders;
}

std::optional<std::string> desktop_exec_argument(std::string_view argument) {
    if (!is_writable_text(argument)) return std::nullopt;
    // Quotes only where the Exec key needs them: launchers that split the line at blanks
    // (xdg-open without a recognised desktop) take a quoted program name as it stands
    // and cannot start it.
    const bool quoted = argument.find_first_of(kReservedInExec) != std::string_view::npos;
    std::string line;
    if (quoted) line += '"';
    for (char c : argument) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) line += '\\';
        line += c;
    }
    if (quoted) line += '"';
    // Then the string escape of every value on top of it (a backslash inside the quotes
    // ends up as four), and a literal percent sign rather than a field code.
    std::string out;
    for (char c : line) {
        if (c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

std::optional<std::string> desktop_exec_program(std::string_view program) {
    auto argument = desktop_exec_argument(program);
    if (!argument) return std::nullopt;
    // Some launchers look the program up by its Exec text before they expand "%%" in it
    // and so never find a path with a percent sign; env, found by name, is started
    // instead and starts the program with the expanded path. Not for a path with "=",
    // which env would take for a variable to set.
    if (program.find('%') != std::string_view::npos && program.find('=') == std::string_view::npos) {
        return "env " + *argument;
    }
    return argument;
}

std::optional<std::string> desktop_entry_text(const DesktopEntryValues& values) {
    const auto exec = desktop_exec_program(values.program.string());
    const auto icon = string_value(values.icon.string());
    const auto location = string_value(values.data_folder.string());
    if (!exec || !icon || !location) return std::nullopt;

    std::string text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.4\n";
    text += "Name=Halvic\n";
    text += "Comment=Halvic\n";
    text += "Exec=" + *exec + " %u\n";
    text += "Icon=" + *icon + "\n";
    text += "Terminal=false\n";
    text += "Categories=Network;InstantMessaging;\n";
    text += "MimeType=x-scheme-handler/halvic;\n";
    text += "StartupWMClass=halvic\n";
    text += "Actions=uninstall;\n";
    text += "X-Halvic-Version=5.0.0\n";
    text += "X-Halvic-Publisher=Ordway\n";
    text += "X-Halvic-Install-Location=" + *location + "\n";
    if (values.program_size) {
        const std::uintmax_t kib = std::max<std::uintmax_t>(*values.program_size / 1024, 1024);
        text += "X-Halvic-Estimated-Size=" + std::to_string(kib) + "\n";
    }
    text += "\n[Desktop Action uninstall]\n";
    text += "Name=Halvic deinstallieren\n";
    text += "Exec=" + *exec + " --uninstall\n";
    return text;
}

// Splits the list into lines, copies them while tracking whether the current section is the
// defaults section, and joins them again. With set true, our line replaces the first handler line,
// or is added at the section's end, or comes with a new section. With set false, only our item is
// taken out of a handler line, and a line left without items is dropped.
std::string merge_url_handler(std::string_view mimeapps, bool set) {
    std::vector<std::string> lines;
    {
        std::size_t start = 0;
        // A final newline yields no extra empty line, and the join below ends every line with one:
        // both "a" and "a\n" come out as "a\n". Empty input gives no lines.
        while (start < mimeapps.size()) {
            std::size_t end = mimeapps.find('\n', start);
            if (end == std::string_view::npos) end = mimeapps.size();
            lines.emplace_back(mimeapps.substr(start, end - start));
            start = end + 1;
        }
    }
    const std::string ours = std::string(kHandlerKey) + "=" + std::string(kDesktopEntryName);
    std::vector<std::string> out;
    bool in_defaults = false;
    bool seen_defaults = false;
    bool written = false;
    // Runs when a header ends the current section and once more at the end of the list, so a
    // defaults section that comes last gets its line too. The written flag keeps a second defaults
    // section from receiving another.
    auto close_defaults = [&] {
        if (in_defaults && set && !written) {
            out.push_back(ours);
            written = true;
        }
    };
    for (const std::string& line : lines) {
        const std::string_view bare = trimmed(line);
        if (bare.starts_with("[")) {
            close_defaults();
            in_defaults = bare == kDefaultSection;
            if (in_defaults) seen_defaults = true;
            out.push_back(line);
            continue;
        }
        if (in_defaults) {
            const std::size_t equals = bare.find('=');
            if (equals != std::string_view::npos && trimmed(bare.substr(0, equals)) == kHandlerKey) {
                if (set) {
                    // The whole value is replaced, other programs' items included. Later handler
                    // lines in a defaults section are dropped, so the key appears there once.
                    if (!written) out.push_back(ours);
                    written = true;
                } else if (std::string rest = without_our_entry(bare.substr(equals + 1)); !rest.empty()) {
                    out.push_back(std::string(kHandlerKey) + "=" + rest);
                }
                continue;
            }
        }
        out.push_back(line);
    }
    close_defaults();
    if (set && !seen_defaults) {
        // Sets the new section off with a blank line, unless the list is empty or already ends
        // with one.
        if (!out.empty() && !out.back().empty()) out.emplace_back();
        out.emplace_back(kDefaultSection);
        out.push_back(ours);
    }
    std::string text;
    for (const std::string& line : out) text += line + "\n";
    return text;
}

void register_desktop(const DesktopEntryValues& values, std::string_view icon_png, const Environment& environment) {
    const auto folders = desktop_folders(environment);
    if (!folders) return;
    std::error_code error;
    std::filesystem::create_directories(folders->icons, error);
    DesktopEntryValues with_icon = values;
    // Replaces whatever icon path the caller gave. The entry names this path even when icon_png is
    // empty and no icon is written.
    with_icon.icon = folders->icons / "halvic.png";
    if (!icon_png.empty()) write_file_atomically(with_icon.icon, icon_png);

    const auto text = desktop_entry_text(with_icon);
    if (!text) return;
    // Without the entry in the applications folder the handler would point to nothing, so
    // registration stops here; a failed desktop copy does not stop it.
    if (!write_entry(folders->applications, *text, false)) return;
    if (folders->desktop) write_entry(*folders->desktop, *text, true);

    // A list that exists but cannot be read as a plain file (a link into someone's dot
    // files, say) is left alone rather than replaced by one that lost its lines.
    std::optional<std::string> existing = read_file_capped(folders->mimeapps, kMimeappsLimit);
    if (!existing) {
        // symlink_status looks at the link itself, so a link whose target is missing still counts
        // as existing and is not replaced.
        if (std::filesystem::exists(std::filesystem::symlink_status(folders->mimeapps, error))) return;
        existing.emplace();
    }
    std::filesystem::create_directories(folders->mimeapps.parent_path(), error);
    write_file_atomically(folders->mimeapps, merge_url_handler(*existing, true));
}

void unregister_desktop(const Environment& environment) {
    const auto folders = desktop_folders(environment);
    if (!folders) return;
    std::error_code error;
    std::filesystem::remove(folders->applications / kDesktopEntryName, error);
    if (folders->desktop) std::filesystem::remove(*folders->desktop / kDesktopEntryName, error);
    std::filesystem::remove(folders->icons / "halvic.png", error);
    if (auto existing = read_file_capped(folders->mimeapps, kMimeappsLimit)) {
        const std::string merged = merge_url_handler(*existing, false);
        // Skips the write when the merge changed nothing. An emptied defaults section keeps its
        // header.
        if (merged != *existing) write_file_atomically(folders->mimeapps, merged);
    }
}

}  // namespace halvic
