// Where the data folder lies for each environment, and that it is made private.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/data_dir.h"
#include "platform/private_dir.h"
#include "scratch_folder.h"

namespace halvic {
namespace {

using testing::mode_of;
using testing::names_in;
using testing::ScratchFolder;
using testing::write_text;

// Runs the folder lookup against a made-up environment, with paths that lie below a scratch
// folder. A test names the variables it needs in a MapEnvironment, calls data_dir, and then looks
// at the returned path and at what was made on disk. data_dir gives a path even when the folder is
// unfit, while usable_data_dir gives nothing in that case, so several tests ask both.
class DataDir : public ::testing::Test {
protected:
    std::filesystem::path home() const { return scratch_ / "home"; }
    std::filesystem::path home_data() const { return home() / ".local" / "share" / "Halvic"; }
    // The effective user id keeps the folders of two users apart below one shared temporary
    // folder.
    std::string per_user_name() const { return "halvic-" + std::to_string(geteuid()); }

    ScratchFolder scratch_;
};

TEST_F(DataDir, LocalAppDataIsUsedOnlyWhenValidAndNotBlank) {
    const std::string local = (scratch_ / "local").string();
    struct Case {
        const char* name;
        // No value leaves the variable unset, which is a different case from an empty string.
        std::optional<std::string> value;
        bool used;
    };
    const Case cases[] = {
        {"unset", std::nullopt, false},
        {"empty", "", false},
        {"three spaces", "   ", false},
        {"tab and line feed", "\t\n", false},
        {"ideographic space", "\xe3\x80\x80", false},
        {"no-break space", "\xc2\xa0", false},
        {"not valid UTF-8", local + "\xff", false},
        {"encoded surrogate", local + "\xed\xa0\x80", false},
        {"valid path", local, true},
        {"trailing space kept", local + " ", true},
    };
    for (const auto& test_case : cases) {
        // HOME is set in every case, so a refused value has a known place to fall back to.
        MapEnvironment environment({{"HOME", home().string()}});
        if (test_case.value) environment.set("LOCALAPPDATA", *test_case.value);
        auto expected = test_case.used ? std::filesystem::path(*test_case.value) / "Halvic" : home_data();
        EXPECT_EQ(data_dir(environment), expected) << test_case.name;
        // The lookup also creates the folder. The first case makes the one below home, so the
        // later refused values meet a folder that is already there.
        EXPECT_TRUE(is_private_dir(expected)) << test_case.name;
    }
}

TEST_F(DataDir, LocalAppDataWithLeadingSpaceIsUsedUntrimmed) {
    // The untrimmed value is a relative path beginning with a folder named " ".
    auto previous = std::filesystem::current_path();
    // The value is relative, so without this change the folder would be created in whatever
    // directory the tests were started from.
    std::filesystem::current_path(scratch_.path());
    const std::string value = " " + (scratch_ / "local").string();
    auto folder = data_dir(MapEnvironment({{"LOCALAPPDATA", value}, {"HOME", home().string()}}));
    // This has to be asked before the old directory is restored, because the returned path is
    // relative too.
    bool created = is_private_dir(folder);
    std::filesystem::current_path(previous);
    EXPECT_EQ(folder, std::filesystem::path(value) / "Halvic");
    EXPECT_TRUE(created);
    EXPECT_FALSE(std::filesystem::exists(home()));
}

TEST_F(DataDir, XdgDataHomeThenHome) {
    const auto data_home = scratch_ / "data";
    EXPECT_EQ(data_dir(MapEnvironment({{"XDG_DATA_HOME", data_home.string()}, {"HOME", home().string()}})),
              data_home / "Halvic");
    // A relative XDG_DATA_HOME is ignored, and the lookup goes on to HOME.
    EXPECT_EQ(data_dir(MapEnvironment({{"XDG_DATA_HOME", "relative/data"}, {"HOME", home().string()}})), home_data());
    EXPECT_EQ(data_dir(MapEnvironment({{"HOME", home().string()}})), home_data());
    // Every folder it had to make is private, not only the last.
    EXPECT_EQ(mode_of(home() / ".local"), 0700u);
    EXPECT_EQ(mode_of(home() / ".local" / "share"), 0700u);
    EXPECT_EQ(mode_of(home_data()), 0700u);
}

TEST_F(DataDir, WithoutAHomeUsesAPrivatePerUserTemporaryFolder) {
    const auto runtime = scratch_ / "run";
    // mkdir sets the mode at creation. A folder made with the default mode would usually be open
    // to others and be passed over as a runtime folder.
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    EXPECT_EQ(data_dir(MapEnvironment({{"XDG_RUNTIME_DIR", runtime.string()}})), runtime / "halvic-data");
    EXPECT_EQ(mode_of(runtime / "halvic-data"), 0700u);

    const auto temp = scratch_ / "tmp";
    // The temporary folder itself may be open to others, as privacy starts at the per-user folder
    // below it.
    ASSERT_EQ(mkdir(temp.c_str(), 0755), 0);
    const auto expected = temp / per_user_name() / "halvic-data";
    // A relative HOME counts as no home at all, so the lookup still ends in the temporary folder.
    EXPECT_EQ(data_dir(MapEnvironment({{"TMPDIR", temp.string()}, {"HOME", "relative-home"}})), expected);
    EXPECT_EQ(mode_of(temp / per_user_name()), 0700u);
    EXPECT_EQ(mode_of(expected), 0700u);

    // A runtime folder that others may enter is passed over.
    chmod(runtime.c_str(), 0755);
    EXPECT_EQ(data_dir(MapEnvironment({{"XDG_RUNTIME_DIR", runtime.string()}, {"TMPDIR", temp.string()}})),
              expected);
}

// The per-user folder already exists and is open to everyone. Both functions still name their
// paths, but nothing is created inside and the mode is not tightened, unlike an open data folder
// of our own.
TEST_F(DataDir, SquattedTemporaryFolderGetsNothingOfOurs) {
    const auto temp = scratch_ / "tmp";
    const auto squatted = temp / per_user_name();
    std::filesystem::create_directories(squatted);
    // The mode is set separately because the umask would take bits away from a mode given at
    // creation.
    chmod(squatted.c_str(), 0777);
    EXPECT_EQ(user_temp_dir(MapEnvironment({{"TMPDIR", temp.string()}})), squatted);
    EXPECT_EQ(data_dir(MapEnvironment({{"TMPDIR", temp.string()}})), squatted / "halvic-data");
    EXPECT_TRUE(names_in(squatted).empty());
    EXPECT_EQ(mode_of(squatted), 0777u);
}

TEST_F(DataDir, FolderThatCannotBeMadeIsStillReturned) {
    write_text(scratch_ / "file", "x");
    // The parent is a regular file, so no folder can be created below it, yet the path comes back
    // unchanged.
    EXPECT_EQ(data_dir(MapEnvironment({{"LOCALAPPDATA", (scratch_ / "file").string()}})),
              scratch_ / "file" / "Halvic");

    const auto local = scratch_ / "local";
    std::filesystem::create_directories(local);
    // The link may be made before its target. When the lookup runs, it leads to a real, empty
    // folder, so code that followed links would accept it.
    std::filesystem::create_directory_symlink(scratch_ / "elsewhere", local / "Halvic");
    std::filesystem::create_directory(scratch_ / "elsewhere");
    const MapEnvironment linked({{"LOCALAPPDATA", local.string()}});
    EXPECT_EQ(data_dir(linked), local / "Halvic");
    EXPECT_EQ(usable_data_dir(linked), std::nullopt) << "a symbolic link is not used";
    EXPECT_TRUE(names_in(scratch_ / "elsewhere").empty());

    EXPECT_EQ(usable_data_dir(MapEnvironment({{"LOCALAPPDATA", (scratch_ / "file").string()}})), std::nullopt);
}

TEST_F(DataDir, AnOpenDataFolderOfOursIsMadePrivateAndUsed) {
    const auto shared = scratch_ / "shared";
    std::filesystem::create_directories(shared / "Halvic");
    chmod((shared / "Halvic").c_str(), 0755);
    const MapEnvironment environment({{"LOCALAPPDATA", shared.string()}});
    EXPECT_EQ(data_dir(environment), shared / "Halvic");
    // The call above did this: the mode goes from 0755 to 0700, which is what makes the folder
    // usable afterwards.
    EXPECT_EQ(mode_of(shared / "Halvic"), 0700u);
    EXPECT_EQ(usable_data_dir(environment), shared / "Halvic");
}

TEST_F(DataDir, AFolderOfAnotherUserIsNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    const auto local = scratch_ / "local";
    std::filesystem::create_directories(local / "Halvic");
    // With mode 0777 anyone could write here, so the refusal below has to come from the owner and
    // not from a lack of access.
    ASSERT_EQ(chmod((local / "Halvic").c_str(), 0777), 0);
    ASSERT_EQ(chown((local / "Halvic").c_str(), 65534, 65534), 0);
    const MapEnvironment environment({{"LOCALAPPDATA", local.string()}});
    EXPECT_EQ(data_dir(environment), local / "Halvic");
    EXPECT_EQ(usable_data_dir(environment), std::nullopt);
    EXPECT_EQ(mode_of(local / "Halvic"), 0777u) << "left as it was";
}

// Neither a relative runtime folder nor a missing one is accepted, and both lead to the per-user
// folder below TMPDIR.
TEST(UserTempDir, RuntimeFolderMustBeAbsoluteAndPrivate) {
    ScratchFolder scratch;
    const auto temp = scratch / "tmp";
    std::filesystem::create_directory(temp);
    const auto fallback = temp / ("halvic-" + std::to_string(geteuid()));
    EXPECT_EQ(user_temp_dir(MapEnvironment({{"XDG_RUNTIME_DIR", "run"}, {"TMPDIR", temp.string()}})), fallback);
    EXPECT_EQ(user_temp_dir(MapEnvironment({{"XDG_RUNTIME_DIR", (scratch / "missing").string()},
                                            {"TMPDIR", temp.string()}})),
              fallback);
    EXPECT_FALSE(std::filesystem::exists(scratch / "missing")) << "the runtime folder is never created by us";
}

}  // namespace
}  // namespace halvic
