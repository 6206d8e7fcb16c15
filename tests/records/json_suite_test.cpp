// The public JSONTestSuite corpus: y_ files must be accepted, n_ files rejected, and
// i_ files (left to the implementation) must end either way without a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "records/json_source.h"
#include "records/json_tokenizer.h"
#include "sliced_source.h"
#include "records/json_value.h"

namespace halvic::json {
namespace {

namespace fs = std::filesystem;

const fs::path kSuite = fs::path(HALVIC_SHARED_DIR) / "test-data" / "jsontestsuite";

struct SuiteFile {
    std::string name;
    std::string bytes;
};

std::vector<SuiteFile> suite_files(std::string_view prefix) {
    std::vector<SuiteFile> files;
    for (const auto& entry : fs::directory_iterator(kSuite)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.push_back({name, std::string(std::istreambuf_iterator<char>(in), {})});
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

// The tokenizer's verdict, checked to be the same whether the file arrives whole or a
// byte at a time.
std::optional<std::string> verdict(const SuiteFile& file) {
    MemorySource whole(file.bytes);
    const auto result = testing::skip_document(whole);
    testing::SlicedSource trickle(file.bytes);
    EXPECT_EQ(testing::skip_document(trickle), result) << file.name;
    return result;
}

class JsonTestSuite : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(kSuite)) GTEST_SKIP() << "JSONTestSuite not found at " << kSuite;
    }
};

TEST_F(JsonTestSuite, AcceptsEveryYesFile) {
    const auto files = suite_files("y_");
    EXPECT_GT(files.size(), 90u);
    for (const auto& file : files) {
        const auto result = verdict(file);
        EXPECT_EQ(result, std::nullopt) << file.name;
        // None of them nests deeper than the value parser's budget.
        const auto value = parse_value(file.bytes);
        EXPECT_TRUE(value.ok()) << file.name << ": " << value.error().text;
    }
}

TEST_F(JsonTestSuite, RejectsEveryNoFile) {
    const auto files = suite_files("n_");
    EXPECT_GT(files.size(), 180u);
    for (const auto& file : files) {
        const auto result = verdict(file);
        EXPECT_TRUE(result.has_value()) << file.name << " was accepted";
        const auto value = parse_value(file.bytes);
        EXPECT_FALSE(value.ok()) << file.name << " was parsed";
    }
}

TEST_F(JsonTestSuite, ImplementationDefinedFilesEndCleanly) {
    const auto files = suite_files("i_");
    EXPECT_GT(files.size(), 30u);
    for (const auto& file : files) {
        const auto result = verdict(file);
        const auto value = parse_value(file.bytes);
        // Numbers beyond the 64-bit or double ranges are still numbers, and 500 nested
        // arrays are only too deep for the value tree; every other i_ file holds text that
        // is not valid Unicode (or is not UTF-8, or starts with a byte-order mark) and fails.
        if (file.name.rfind("i_number_", 0) == 0) {
            EXPECT_EQ(result, std::nullopt) << file.name;
            EXPECT_TRUE(value.ok()) << file.name << ": " << value.error().text;
        } else if (file.name == "i_structure_500_nested_arrays.json") {
            EXPECT_EQ(result, std::nullopt) << file.name;
            ASSERT_FALSE(value.ok());
            EXPECT_EQ(value.error().text.rfind("recursion limit exceeded", 0), 0u) << value.error().text;
        } else {
            EXPECT_TRUE(result.has_value()) << file.name << " was accepted";
            EXPECT_FALSE(value.ok()) << file.name << " was parsed";
        }
    }
}

TEST_F(JsonTestSuite, HundredThousandOpeningArraysHitTheBudget) {
    const auto files = suite_files("n_structure_100000_opening_arrays");
    ASSERT_EQ(files.size(), 1u);
    const auto value = parse_value(files[0].bytes);
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().text.rfind("recursion limit exceeded", 0), 0u) << value.error().text;
    // The tokenizer alone has no budget: it walks all of them and finds the end missing.
    const auto skipped = verdict(files[0]);
    ASSERT_TRUE(skipped.has_value());
    EXPECT_EQ(skipped->rfind("EOF while parsing a list", 0), 0u) << *skipped;
}

}  // namespace
}  // namespace halvic::json
