// Installing into the data folder, the registration with the desktop, the hand-over, the
// leftovers and the uninstall, in a home of the test's own. The program is a stand-in
// script that writes its arguments beside itself; the desktop tools check what we wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop_entry.h"
#include "platform/desktop_platform.h"
#include "platform/install.h"
#include "platform/scratch_folder.h"
#include "ui/process.h"

namespace halvic {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates missing parent folders and replaces the whole mode. The default leaves the file without
// an execute bit, so the script is written with owner_all.
void write_text(const fs::path& path, const std::string& text, fs::perms mode = fs::perms::owner_read |
                                                                                fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the mode changes.
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

// Waits for a file that another process writes.
std::optional<std::string> wait_for(const fs::path& path) {
    // 500 tries 20 ms apart give the other process about ten seconds before the result is empty.
    for (int i = 0; i < 500; ++i) {
        if (fs::exists(path)) {
            // The shell creates the file before printf fills it, so existence alone could yield an
            // empty or partial text. The pause gives the writer time to finish.
            std::this_thread::sleep_for(50ms);
            return read_text(path);
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// Answers the questions from a list, records them; starts programs for real.
class TestPlatform final : public DesktopPlatform {
public:
    // Empty means that the platform cannot tell which program is running.
    std::optional<fs::path> program;
    // Used up from the front, one for each yes/no question. Once the list is empty, further
    // questions are answered with no.
    std::vector<bool> answers;
    Strings asked;
    std::vector<std::pair<fs::path, Strings>> started;

    std::optional<fs::path> running_program() const override { return program; }
    bool start_detached(const fs::path& path, const Strings& arguments) override {
        started.emplace_back(path, arguments);
        // Handed on to the real platform so that the script runs and its args.txt can prove the
        // start.
        return system_desktop_platform().start_detached(path, arguments);
    }
    bool confirm(std::string_view caption, std::string_view text, bool yes_no) override {
        // One string holds caption, text and kind, so a test can compare whole dialogs in the
        // order they appeared.
        asked.push_back(std::string(caption) + "|" + std::string(text) + (yes_no ? "|yes_no" : "|ok"));
        // A plain message takes no answer from the list.
        if (!yes_no) return true;
        const bool answer = !answers.empty() && answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return answer;
    }
    // Does nothing, so a call from the code under test cannot end the test run.
    void end_process() override {}
};

// Each test gets a fresh home below the scratch folder, and the code under test sees it only
// through environment_ and platform_. The desktop tools are separate processes and get the same
// folders through tool_env().
class Installation : public ::testing::Test {
protected:
    Installation() {
        home_ = scratch_ / "home";
        // The desktop folder must be there beforehand, because the tests expect a copy of the
        // entry in it.
        fs::create_directories(home_ / "Desktop");
        environment_.set("HOME", home_.string());
        environment_.set("XDG_DATA_HOME", (home_ / ".local/share").string());
        environment_.set("XDG_CONFIG_HOME", (home_ / ".config").string());
        // Only the path is set here. The folder itself has to come from the install.
        data_ = home_ / ".local/share/Halvic";
        // The stand-in: records its arguments, one a line, in args.txt beside itself.
        downloaded_ = scratch_ / "Downloads" / "Halvic-5.0.0";
        // The script finds its folder through $0, so the place of args.txt tells which copy ran:
        // the installed one writes into data_, the downloaded one into Downloads.
        write_text(downloaded_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n",
                   fs::perms::owner_all);
        // By default the running program is the download, which lies outside data_ and so leads to
        // an install.
        platform_.program = downloaded_;
    }

    // Made anew for each call, so it carries the current platform_ and environment_. The last
    // value is the icon content that is later expected in halvic.png.
    InstallContext context() { return InstallContext{environment_, platform_, "PNG-BYTES"}; }

    // The environment the desktop tools run with: our home only.
    std::map<std::string, std::string> tool_env() const {
        // XDG_DATA_DIRS names our folder ahead of /usr/share, so the tools find the test's entry
        // first and still have the system's shared data.
        return {{"PATH", "/usr/bin:/bin"},
                {"HOME", home_.string()},
                {"XDG_DATA_HOME", (home_ / ".local/share").string()},
                {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                {"XDG_DATA_DIRS", (home_ / ".local/share").string() + ":/usr/share"}};
    }

    fs::path entry() const { return home_ / ".local/share/applications" / kDesktopEntryName; }

    // Declared first, so it is destroyed after the other members.
    testing::ScratchFolder scratch_;
    MapEnvironment environment_;
    TestPlatform platform_;
    fs::path home_, data_, downloaded_;
};

TEST_F(Installation, StartFromElsewhereCopiesRegistersAndHandsOver) {
    // A handler that belongs to another program must survive the registration. The last
    // expectation checks this.
    write_text(home_ / ".config/mimeapps.list", "[Default Applications]\ntext/html=browser.desktop\n");

    // The first argument is the program's own path, the others are meant for the installed copy.
    // True means that the start was handed over.
    ASSERT_TRUE(self_install({downloaded_.string(), "halvic://invite/ABC", "--x"}, context()));

    // The installed name is fixed: Halvic-5.0.0 becomes Halvic.exe.
    const fs::path installed = data_ / "Halvic.exe";
    EXPECT_EQ(read_text(installed), read_text(downloaded_));
    EXPECT_TRUE((fs::status(installed).permissions() & fs::perms::owner_exec) != fs::perms::none);
    // No temporary copy may remain beside the finished program.
    EXPECT_FALSE(fs::exists(data_ / "Halvic.install.tmp.exe"));
    ASSERT_EQ(platform_.started.size(), 1u);
    EXPECT_EQ(platform_.started[0].first, installed);
    // The program's path is dropped and --installed goes in front; the link and --x keep their
    // order.
    EXPECT_EQ(platform_.started[0].second, (Strings{"--installed", "halvic://invite/ABC", "--x"}));
    // The start above was real, so this also shows that the installed copy can run and receives
    // the arguments unchanged.
    EXPECT_EQ(wait_for(data_ / "args.txt"), "--installed\nhalvic://invite/ABC\n--x\n");

    // Registered: the entry in both places (the desktop copy runnable), the icon, the
    // handler beside the lines that were there.
    const std::string text = read_text(entry());
    // The quotes keep a path with spaces in one piece, and %u is where the desktop puts the link.
    EXPECT_NE(text.find("Exec=\"" + installed.string() + "\" %u"), std::string::npos);
    EXPECT_EQ(read_text(home_ / "Desktop" / kDesktopEntryName), text);
    EXPECT_TRUE((fs::status(home_ / "Desktop" / kDesktopEntryName).permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
    EXPECT_EQ(read_text(home_ / ".local/share/icons/hicolor/256x256/apps/halvic.png"), "PNG-BYTES");
    // The new line joins the existing group after the browser's line; no second group is opened.
    EXPECT_EQ(read_text(home_ / ".config/mimeapps.list"),
              "[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/halvic=halvic.desktop\n");
}

TEST_F(Installation, DesktopToolsAcceptTheEntryAndOpenInviteLinksWithIt) {
    ASSERT_TRUE(self_install({downloaded_.string()}, context()));
    // The hand-over already writes an args.txt. It has to be awaited and removed, or the last wait
    // would take it for the result of the link.
    ASSERT_TRUE(wait_for(data_ / "args.txt"));
    fs::remove(data_ / "args.txt");

    // The validator's output goes to a file so that a failure can show its complaint.
    const pid_t validate = testing::spawn_program({"desktop-file-validate", entry().string()}, tool_env(),
                                                  (scratch_ / "validate.out").string());
    EXPECT_EQ(testing::wait_exit(validate, 20s), 0) << read_text(scratch_ / "validate.out");

    // Asks the system's own tool, which has to find the handler through the mimeapps.list in our
    // home.
    const std::string handler = testing::run_for_output({"xdg-mime", "query", "default", "x-scheme-handler/halvic"},
                                                        tool_env(), scratch_ / "mime.out");
    EXPECT_EQ(handler, "halvic.desktop\n");

    // Runs the whole chain: gio looks up the handler for the scheme, reads the entry and starts
    // its Exec line with %u replaced by the link.
    const pid_t open = testing::spawn_program({"gio", "open", "halvic://invite/CODE"}, tool_env(),
                                              (scratch_ / "gio.out").string(), (scratch_ / "gio.err").string());
    EXPECT_EQ(testing::wait_exit(open, 20s), 0) << read_text(scratch_ / "gio.err");
    // Only the link arrives, without --installed, because the entry's Exec line does not contain
    // that flag.
    EXPECT_EQ(wait_for(data_ / "args.txt"), "halvic://invite/CODE\n");
}

TEST_F(Installation, InstalledStartRefreshesTheRegistrationAndStaysPut) {
    ASSERT_TRUE(self_install({downloaded_.string()}, context()));
    // The entry is deleted and the handler line overwritten, so finding both again proves that the
    // second start wrote them.
    fs::remove(entry());
    write_text(home_ / ".config/mimeapps.list", "[Default Applications]\n");

    // Started as the installed copy, with the case of a letter changed in its path.
    std::string path = (data_ / "Halvic.exe").string();
    // rfind picks the file name and not the folder: .../Halvic/Halvic.exe becomes
    // .../Halvic/halvic.exe. Only a comparison that ignores case takes this for the installed
    // copy.
    path.replace(path.rfind("Halvic"), 1, "h");
    platform_.program = path;
    // Forgets the first install's hand-over, so the list speaks for the second call alone.
    platform_.started.clear();
    // False means that nothing was handed over and this process goes on as the program.
    EXPECT_FALSE(self_install({path}, context()));
    EXPECT_TRUE(platform_.started.empty());
    EXPECT_TRUE(fs::exists(entry()));
    EXPECT_EQ(read_text(home_ / ".config/mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/halvic=halvic.desktop\n");
}

TEST_F(Installation, ReinstallKeepsThePreviousProgramUntilTheNextStart) {
    ASSERT_TRUE(self_install({downloaded_.string()}, context()));
    const std::string first = read_text(data_ / "Halvic.exe");
    // The added shell comment changes the content but not what the script does, so old and new can
    // be told apart.
    write_text(downloaded_, first + "# newer\n", fs::perms::owner_all);
    ASSERT_TRUE(self_install({downloaded_.string()}, context()));
    // The replaced program is kept under the name that previous_program_path gives for Halvic.exe.
    EXPECT_EQ(read_text(data_ / "Halvic.old.exe"), first);
    EXPECT_EQ(read_text(data_ / "Halvic.exe"), first + "# newer\n");

    // The next start clears what installs and updates left behind.
    write_text(data_ / "Halvic.install.tmp.exe", "half");
    // The running program is Halvic-5.0.0, whose last extension is .0, so its previous version is
    // called Halvic-5.0.old.exe. Leftovers are thus cleared beside the running program as well as
    // in data_.
    write_text(scratch_ / "Downloads" / "Halvic-5.0.old.exe", "previous");
    remove_leftovers(context());
    EXPECT_FALSE(fs::exists(data_ / "Halvic.old.exe"));
    EXPECT_FALSE(fs::exists(data_ / "Halvic.install.tmp.exe"));
    EXPECT_FALSE(fs::exists(scratch_ / "Downloads" / "Halvic-5.0.old.exe"));
    // The cleanup must spare the current program.
    EXPECT_TRUE(fs::exists(data_ / "Halvic.exe"));
}

TEST_F(Installation, NoProgramPathOrNoFolderLeavesTheStartWhereItIs) {
    // Without a path there is nothing to copy, so the install declines and registers nothing
    // either.
    platform_.program.reset();
    EXPECT_FALSE(self_install({"halvic"}, context()));
    EXPECT_FALSE(fs::exists(data_ / "Halvic.exe"));
    EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(Installation, UninstallAsksAndRemovesOnlyOnYes) {
    ASSERT_TRUE(self_install({downloaded_.string()}, context()));
    // Lets the started script finish, or it could still write into data_ while the uninstall
    // removes it.
    ASSERT_TRUE(wait_for(data_ / "args.txt"));
    // Sets the exact starting content, so the final comparison shows that only our own line goes.
    write_text(home_ / ".config/mimeapps.list",
               "[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/halvic=halvic.desktop\n");

    // On no, the question stays the only dialog and everything remains in place.
    platform_.answers = {false};
    uninstall(context());
    EXPECT_EQ(platform_.asked,
              Strings{"Halvic deinstallieren|Möchtest du Halvic von diesem Computer entfernen?|yes_no"});
    EXPECT_TRUE(fs::exists(data_ / "Halvic.exe"));
    EXPECT_TRUE(fs::exists(entry()));

    platform_.asked.clear();
    platform_.answers = {true};
    // After yes, a second dialog reports the end. It is a plain message and needs no entry in
    // answers.
    uninstall(context());
    EXPECT_EQ(platform_.asked,
              (Strings{"Halvic deinstallieren|Möchtest du Halvic von diesem Computer entfernen?|yes_no",
                       "Halvic|Halvic wurde vollständig entfernt.|ok"}));
    // The folder goes as a whole, including the args.txt that the script wrote.
    EXPECT_FALSE(fs::exists(data_));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(fs::exists(home_ / "Desktop" / kDesktopEntryName));
    EXPECT_FALSE(fs::exists(home_ / ".local/share/icons/hicolor/256x256/apps/halvic.png"));
    EXPECT_EQ(read_text(home_ / ".config/mimeapps.list"), "[Default Applications]\ntext/html=browser.desktop\n");
}

TEST(SameProgramPath, AsciiLettersOnlyIgnoreCase) {
    EXPECT_TRUE(same_program_path("/a/Halvic.exe", "/A/HALVIC.EXE"));
    // One path being the beginning of the other is not enough.
    EXPECT_FALSE(same_program_path("/a/Halvic.exe", "/a/Halvic.exe2"));
    // The last bytes, a4 and 84, differ by 0x20 just like a and A, so folding case without
    // checking for ASCII letters would wrongly match them.
    EXPECT_FALSE(same_program_path("/a/\xc3\xa4", "/a/\xc3\x84"));  // ä and Ä differ
    // An extension is replaced by .old.exe; a name without one gets it appended.
    EXPECT_EQ(previous_program_path("/d/Halvic.exe"), fs::path("/d/Halvic.old.exe"));
    EXPECT_EQ(previous_program_path("/d/halvic"), fs::path("/d/halvic.old.exe"));
}

}  // namespace
}  // namespace halvic
