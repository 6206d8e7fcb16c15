// The desktop entry's text, the quoting of its Exec line and the merge of the URL
// handler into mimeapps.list.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/desktop_entry.h"

namespace halvic {
namespace {

// Checks the text that registers the program with a Linux desktop: one argument of an Exec line,
// the whole program part of that line, the complete entry, and the change to the user's list of
// default handlers. The functions under test take values and return text, so the cases are tables
// of input and expected output and no file is written. A result without a value means the path
// can't be written into an entry at all.
struct ExecCase {
    const char* name;
    std::string path;
    std::optional<std::string> written;
};

// Two layers of escaping apply, first for the quoted argument, then for the entry's string value.
// A quote in the path becomes \" and then \\", and a single backslash becomes two and then four.
// The percent sign is doubled with or without quotes, since a single one would begin a field code.
TEST(DesktopEntry, ExecArgumentsAreQuotedOnlyWhenTheyNeedItAndEscapedTwice) {
    const ExecCase cases[] = {
        {"plain", "/home/a/Halvic.exe", "/home/a/Halvic.exe"},
        {"umlaut needs nothing", "/home/jörg/h", "/home/jörg/h"},
        {"equals sign needs nothing", "/x/a=b", "/x/a=b"},
        {"percent is not a field code", "/x/100%", "/x/100%%"},
        {"space", "/home/a b/Halvic.exe", R"("/home/a b/Halvic.exe")"},
        {"apostrophe", "/home/o'brien/h", R"("/home/o'brien/h")"},
        {"tilde", "/x/~h", R"("/x/~h")"},
        {"hash and parentheses", "/x/#(1)", "\"/x/#(1)\""},
        {"quote", "/x/\"y", R"("/x/\\"y")"},
        {"dollar and backtick", "/x/$HOME`id`", R"("/x/\\$HOME\\`id\\`")"},
        {"backslash becomes four", "/x\\y", R"("/x\\\\y")"},
        {"percent inside the quotes", "/a b/100%", R"("/a b/100%%")"},
        {"newline refused", "/x\ny", std::nullopt},
        {"tab refused", "/x\ty", std::nullopt},
        {"invalid UTF-8 refused", "/x/\xff", std::nullopt},
    };
    for (const ExecCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktop_exec_argument(c.path), c.written);
    }
}

// Only a path with a percent sign gets env in front, and env itself stays outside the quotes.
// Since env reads an argument containing an equals sign as a variable, a path with both signs goes
// without it.
TEST(DesktopEntry, AProgramWithAPercentSignIsStartedThroughEnv) {
    const ExecCase cases[] = {
        {"plain", "/home/a/Halvic.exe", "/home/a/Halvic.exe"},
        {"space", "/home/a b/Halvic.exe", R"("/home/a b/Halvic.exe")"},
        {"percent", "/home/100%/Halvic.exe", "env /home/100%%/Halvic.exe"},
        {"percent and space", "/home/a 100%/Halvic.exe", R"(env "/home/a 100%%/Halvic.exe")"},
        // env would set a variable from it and start the link instead.
        {"percent and equals sign", "/home/a=100%/Halvic.exe", "/home/a=100%%/Halvic.exe"},
        {"refused", "/x\ny%", std::nullopt},
    };
    for (const ExecCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktop_exec_program(c.path), c.written);
    }
}

// The program path contains a space, so it has to appear quoted in both Exec lines, with %u and
// --uninstall outside the quotes. The size is given in bytes and written in KiB: 300 * 1024 bytes
// would be 300, which is raised to 1024.
TEST(DesktopEntry, TextNamesTheProgramTheHandlerAndTheUninstall) {
    DesktopEntryValues values;
    values.program = "/home/a b/.local/share/Halvic/Halvic.exe";
    values.data_folder = "/home/a b/.local/share/Halvic";
    values.icon = "/home/a b/.local/share/icons/hicolor/256x256/apps/halvic.png";
    values.program_size = 300 * 1024;  // below the floor of 1024 KiB
    const auto text = desktop_entry_text(values);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\nExec=\"/home/a b/.local/share/Halvic/Halvic.exe\" %u\n"), std::string::npos);
    EXPECT_NE(text->find("\nMimeType=x-scheme-handler/halvic;\n"), std::string::npos);
    EXPECT_NE(text->find("\n[Desktop Action uninstall]\nName=Halvic deinstallieren\n"
                         "Exec=\"/home/a b/.local/share/Halvic/Halvic.exe\" --uninstall\n"),
              std::string::npos);
    EXPECT_NE(text->find("\nX-Halvic-Version=5.0.0\n"), std::string::npos);
    EXPECT_NE(text->find("\nX-Halvic-Estimated-Size=1024\n"), std::string::npos);

    // A control character can't be written in the path, and the refusal of that one argument makes
    // the whole text fail instead of leaving out a line.
    values.program = "/x/\x01";
    EXPECT_FALSE(desktop_entry_text(values));
}

struct MergeCase {
    const char* name;
    std::string before;
    // True enters this program as the handler, false takes it out again.
    bool set;
    std::string after;
};

// A new line goes to the end of the existing section, before the next heading; without such a
// section one is appended, after a blank line if the file has content. An existing line for the
// scheme is replaced where it stands, even with blanks around its equals sign, so setting twice
// changes nothing. Unsetting removes only this program from the list, so
// "halvic.desktop;o.desktop;" becomes "o.desktop;", and the line goes only when no handler is
// left.
TEST(DesktopEntry, HandlerMergeKeepsEveryOtherLine) {
    const MergeCase cases[] = {
        {"no file yet", "", true, "[Default Applications]\nx-scheme-handler/halvic=halvic.desktop\n"},
        {"other sections kept", "[Added Associations]\ntext/plain=a.desktop;\n", true,
         "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n"
         "x-scheme-handler/halvic=halvic.desktop\n"},
        {"into the existing section", "[Default Applications]\ntext/html=b.desktop\n# note\n[Other]\nk=v\n", true,
         "[Default Applications]\ntext/html=b.desktop\n# note\nx-scheme-handler/halvic=halvic.desktop\n[Other]\nk=v\n"},
        {"another handler replaced", "[Default Applications]\nx-scheme-handler/halvic = other.desktop\nz=1\n", true,
         "[Default Applications]\nx-scheme-handler/halvic=halvic.desktop\nz=1\n"},
        {"set twice stays one line",
         "[Default Applications]\nx-scheme-handler/halvic=halvic.desktop\n", true,
         "[Default Applications]\nx-scheme-handler/halvic=halvic.desktop\n"},
        {"unset removes ours", "[Default Applications]\nx-scheme-handler/halvic=halvic.desktop\nz=1\n", false,
         "[Default Applications]\nz=1\n"},
        {"unset keeps another program", "[Default Applications]\nx-scheme-handler/halvic=halvic.desktop;o.desktop;\n",
         false, "[Default Applications]\nx-scheme-handler/halvic=o.desktop;\n"},
        {"unset leaves other sections alone", "[Added Associations]\nx-scheme-handler/halvic=halvic.desktop;\n", false,
         "[Added Associations]\nx-scheme-handler/halvic=halvic.desktop;\n"},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(merge_url_handler(c.before, c.set), c.after);
    }
}

}  // namespace
}  // namespace halvic
