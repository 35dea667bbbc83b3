// The engine's data folders: which file is read for a path the working
// directory does not hold, and the registration a game's build makes through
// BRASSLARK_DATA_DIR (defined for this test program, as the package defines
// it for a game).
#include <brasslark/datafolders.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A scratch tree: work/ is the working directory during the case, a/ and b/
// are data folders listed in that order. The list and the working directory
// come back afterwards.
class DataFolderTree : public testing::Test {
protected:
    void SetUp() override
    {
        saved = DataFolders::list();
        previous = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "brasslark-data-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        for (const char* folder : {"work", "a", "b"})
            fs::create_directories(root / folder);
        fs::current_path(root / "work");
        DataFolders::list() = {(root / "a").string(), (root / "b").string() + "/"};
    }
    void TearDown() override
    {
        DataFolders::list() = saved;
        fs::current_path(previous);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void place(const std::string& folder, const std::string& relative, bool asDirectory = false) const
    {
        // An absolute path is placed inside the folder, as a careless join would read it.
        const fs::path file = root / folder / relative.substr(relative.find_first_not_of('/'));
        fs::create_directories(file.parent_path());
        if (asDirectory)
            fs::create_directories(file);
        else
            std::ofstream(file) << "font bytes";
    }

    std::vector<std::string> saved;
    fs::path previous, root;
};

struct LocateCase {
    const char* name;
    std::string path;                            // what the engine is asked for
    std::vector<std::string> holders;            // where a file is put at that path: work, a, b
    std::string expected;                        // "" for the path itself, else the folder that gives it
    std::string directoryIn = "";                // a folder holding a directory at the path instead
};

void PrintTo(const LocateCase& c, std::ostream* os)
{
    *os << c.name;
}

class Locate : public DataFolderTree, public testing::WithParamInterface<LocateCase> {};

TEST_P(Locate, ReadsTheWorkingDirectoryOrTheFirstFolderHoldingIt)
{
    const LocateCase& c = GetParam();
    for (const std::string& holder : c.holders)
        place(holder, c.path);
    if (!c.directoryIn.empty())
        place(c.directoryIn, c.path, true);
    const std::string expected = c.expected.empty() ? c.path
        : c.expected == "a" ? (root / "a").string() + "/" + c.path
                            : (root / "b").string() + "/" + c.path;
    EXPECT_EQ(DataFolders::locate(c.path), expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, Locate,
    testing::Values(
        LocateCase{"WorkingDirectoryWins", "fonts/arial.ttf", {"work", "a", "b"}, ""},
        LocateCase{"FirstFolderThatHoldsIt", "fonts/arial.ttf", {"a", "b"}, "a"},
        LocateCase{"SecondFolder", "fonts/OstrichSans-Medium.otf", {"b"}, "b"},
        LocateCase{"NowhereKeepsThePath", "fonts/arial.ttf", {}, ""},
        LocateCase{"DirectoryInAFolderIsPassedOver", "fonts/arial.ttf", {"b"}, "b", "a"},
        LocateCase{"DirectoryInTheWorkingDirectoryStillWins", "fonts/arial.ttf", {"a"}, "", "work"},
        // Every file the package carries, not only fonts, at any depth.
        LocateCase{"OutsideFonts", "assets/images/sfml.png", {"a"}, "a"},
        LocateCase{"Model", "assets/models/house.obj", {"b"}, "b"},
        LocateCase{"ExampleMedia", "examples/media/outdoor/sky.png", {"a", "b"}, "a"},
        LocateCase{"ModelInTheWorkingDirectoryWins", "assets/models/walker.gltf", {"work", "a"}, ""},
        LocateCase{"ExampleMediaNowhere", "examples/media/sound/blip.wav", {}, ""},
        LocateCase{"DeeperThanFonts", "fonts/extra/arial.ttf", {"a"}, "a"},
        LocateCase{"AnotherSpelling", "./fonts/arial.ttf", {"a"}, "a"},
        LocateCase{"DotsInsideAName", "assets/..walls/house..png", {"a"}, "a"},
        // Nothing that could leave a data folder is looked for in one.
        LocateCase{"Absolute", "/fonts/arial.ttf", {"a"}, ""},
        LocateCase{"AbsoluteAsset", "/assets/models/house.obj", {"b"}, ""},
        LocateCase{"TheFolderItself", "fonts/", {}, "", "a"},
        LocateCase{"OutOfFonts", "fonts/../config.txt", {"a"}, ""},
        // Placed at a/../b/..., that is in b: a careless join would find it through a.
        LocateCase{"ClimbsIntoAnotherFolder", "../b/assets/images/sfml.png", {"a"}, ""},
        LocateCase{"ClimbsOutOfTheTree", "../outside.png", {"a"}, ""},
        LocateCase{"ClimbsBackIn", "assets/../fonts/arial.ttf", {"a"}, ""}),
    [](const testing::TestParamInfo<LocateCase>& info) { return std::string(info.param.name); });

TEST_F(DataFolderTree, FolderIsListedOnceAndInOrder)
{
    const std::string a = (root / "a").string(), b = (root / "b").string() + "/";
    EXPECT_TRUE(DataFolders::add(b));
    EXPECT_TRUE(DataFolders::add("/somewhere/else"));
    EXPECT_EQ(DataFolders::list(), (std::vector<std::string>{a, b, "/somewhere/else"}));
}

TEST_F(DataFolderTree, EmptyFolderNameIsNotTheFileSystemRoot)
{
    DataFolders::list() = {""};
    EXPECT_EQ(DataFolders::locate("fonts/arial.ttf"), "fonts/arial.ttf");
}

// Including the header with BRASSLARK_DATA_DIR defined registered that
// folder before main(), once, however many files include it.
TEST(Registration, TheBuildsFolderIsListedBeforeMain)
{
    const std::vector<std::string>& list = DataFolders::list();
    EXPECT_EQ(std::count(list.begin(), list.end(), std::string(BRASSLARK_DATA_DIR)), 1);
    EXPECT_TRUE(dataFolderOfTheBuild);
}

} // namespace
