// Tests of the files a model names, apart from Assimp: names confined to the
// model's folder and tidied (backslashes separating folders), found on disk
// in another letter case with a bounded number of directory entries read,
// and whole-file reads with their size limit.
#include "model/model_files.h"

#include <gtest/gtest.h>
#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mr = Collections3d::modelreader;
namespace fs = std::filesystem;

namespace {

// A fresh temporary directory with a "models" folder inside, removed afterwards.
class ScratchDir {
public:
    ScratchDir() { fs::create_directory(models()); }

    const std::string& root() const { return root_; }
    std::string models() const { return root_ + "/models"; }
    /// Writes `bytes` to `relative` under the root, making its folders, and returns its path.
    std::string file(const std::string& relative, const std::string& bytes = "x") const
    {
        const fs::path path = root_ + "/" + relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

private:
    TempFolder folder_{"files"};
    const std::string root_ = folder_.path().string();
};

// ===========================================================================
// Names inside a model

TEST(ModelFileNames, ConfinedToTheModelsFolderAndTidied)
{
    const struct {
        std::string named;
        const char* tidied;   // null: refused
    } cases[] = {
        {"walls.png", "walls.png"},
        {"./img/walls.png", "img/walls.png"},
        {"img//./walls.png", "img/walls.png"},
        {"img/../walls.png", "walls.png"},
        {"img/", "img"},
        // Backslashes separate folders, as Windows tools write them.
        {".\\walls.png", "walls.png"},
        {"img\\sub\\walls.png", "img/sub/walls.png"},
        {"img/sub\\..\\walls.png", "img/walls.png"},
        // Nothing, or nothing left.
        {"", nullptr},
        {".", nullptr},
        {".\\", nullptr},
        {"img/..", nullptr},
        // Climbing out of the folder.
        {"..", nullptr},
        {"../walls.png", nullptr},
        {"img/../../walls.png", nullptr},
        {"..\\walls.png", nullptr},
        {"img\\..\\..\\walls.png", nullptr},
        // Absolute paths, network shares, drives, schemes.
        {"/etc/walls.png", nullptr},
        {"\\etc\\walls.png", nullptr},
        {"\\\\server\\share\\walls.png", nullptr},
        {"C:\\walls.png", nullptr},
        {"C:walls.png", nullptr},
        {"c:/walls.png", nullptr},
        {"http://example.invalid/walls.png", nullptr},
        {"http:\\\\example.invalid\\walls.png", nullptr},
        {"file:walls.png", nullptr},
        // A NUL byte would cut the path short where the system reads it.
        {std::string("img/..\0/../walls.png", 20), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("named \"" + c.named + "\"");
        std::string out = "unchanged";
        const bool inside = mr::normaliseInside(c.named, out);
        EXPECT_EQ(inside, c.tidied != nullptr);
        if (c.tidied != nullptr) {
            EXPECT_EQ(out, c.tidied);
        }
    }
}

// The model's folder: two spellings of one image, a mixed-case subfolder, a
// folder with no image, a file where a folder could be named, a letter
// outside A to Z, and a file above the folder.
class ModelFolderLookup : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"models/walls.png", "models/WALLS.png", "models/Textures/Bricks.JPG",
                 "models/Textures/Sub/Deep.png", "models/plain.png", "models/\xc3\x9c" "ber.png", "outside.png"})
            dir.file(name);
        fs::create_directory(dir.models() + "/img");
    }

    ScratchDir dir;
};

TEST_F(ModelFolderLookup, ExactSpellingFirstThenAnyLetterCase)
{
    const struct {
        const char* named;
        const char* found;   // relative to the model's folder; null: refused
    } cases[] = {
        {"walls.png", "walls.png"},
        {"WALLS.png", "WALLS.png"},
        // Neither spelling exact: the first in byte order.
        {"Walls.png", "WALLS.png"},
        {"wALLS.PNG", "WALLS.png"},
        {"textures/bricks.jpg", "Textures/Bricks.JPG"},
        {".\\TEXTURES\\sub\\DEEP.PNG", "Textures/Sub/Deep.png"},
        {"Textures/Sub/Deep.png", "Textures/Sub/Deep.png"},
        // Not there: the name as written, tidied, for the reader to report.
        {"textures/none.png", "textures/none.png"},
        {"img\\walls.png", "img/walls.png"},
        {"plain.png/walls.png", "plain.png/walls.png"},
        // Only A to Z are folded.
        {"\xc3\xbc" "ber.png", "\xc3\xbc" "ber.png"},
        // Letter case opens no way out.
        {"TEXTURES/../../outside.png", nullptr},
        {"..\\OUTSIDE.PNG", nullptr},
    };
    mr::ModelFolder folder(dir.models(), true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        std::string path = "unchanged";
        ASSERT_EQ(folder.find(c.named, path), c.found != nullptr);
        if (c.found != nullptr) {
            EXPECT_EQ(path, dir.models() + "/" + c.found);
        }
    }
}

TEST(ModelFolderOfABareName, IsTheWorkingDirectory)
{
    // The tests run from the repository root.
    mr::ModelFolder folder("", true);
    std::string path;
    ASSERT_TRUE(folder.find("ASSETS\\Models\\House_Walls.PNG", path));
    EXPECT_EQ(path, "assets/models/house_walls.png");
}

TEST_F(ModelFolderLookup, AModelFromMemoryLooksAtNothing)
{
    mr::ModelFolder folder(dir.models(), false);
    std::string path;
    ASSERT_TRUE(folder.find(".\\textures\\BRICKS.jpg", path));
    EXPECT_EQ(path, dir.models() + "/textures/BRICKS.jpg");
    EXPECT_FALSE(folder.find("..\\outside.png", path));
    EXPECT_EQ(folder.entriesRead(), 0u);
}

TEST(ModelFolderBounds, EachFolderIsListedOnceWhateverTheNames)
{
    ScratchDir dir;
    for (int i = 0; i < 40; ++i)
        dir.file("models/f" + std::to_string(i) + ".png");
    mr::ModelFolder folder(dir.models(), true);
    std::string path;
    // Names as written need no listing.
    ASSERT_TRUE(folder.find("f7.png", path));
    EXPECT_EQ(folder.entriesRead(), 0u);
    // A thousand names in other letter cases, found or not, one listing.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(folder.find("F" + std::to_string(i) + ".PNG", path));
        EXPECT_EQ(path, dir.models() + (i < 40 ? "/f" : "/F") + std::to_string(i) + (i < 40 ? ".png" : ".PNG"));
    }
    EXPECT_EQ(folder.entriesRead(), 40u);
}

TEST(ModelFolderBounds, PastTheBudgetOnlyNamesAsWrittenAreFound)
{
    ScratchDir dir;
    for (int i = 0; i < 10; ++i)
        dir.file("models/many/f" + std::to_string(i) + ".png");
    dir.file("models/Few/one.png");
    const std::string many = dir.models() + "/many";

    // A folder of exactly the budget is searched; one entry more is not.
    {
        mr::ModelFolder folder(many, true, 10);
        std::string path;
        ASSERT_TRUE(folder.find("F3.PNG", path));
        EXPECT_EQ(path, many + "/f3.png");
        EXPECT_EQ(folder.entriesRead(), 10u);
    }
    {
        mr::ModelFolder folder(many, true, 9);
        std::string path;
        ASSERT_TRUE(folder.find("F3.PNG", path));
        EXPECT_EQ(path, many + "/F3.PNG");
        ASSERT_TRUE(folder.find("f3.png", path));
        EXPECT_EQ(path, many + "/f3.png");
        EXPECT_LE(folder.entriesRead(), 9u);
    }
    // Once spent, the budget stays spent: no other folder is listed.
    mr::ModelFolder folder(dir.models(), true, 5);
    std::string path;
    ASSERT_TRUE(folder.find("MANY/F3.PNG", path));   // the model's folder listed (2), "many" too large
    EXPECT_EQ(path, dir.models() + "/MANY/F3.PNG");
    ASSERT_TRUE(folder.find("few/ONE.png", path));   // "Few" found in the listing already read
    EXPECT_EQ(path, dir.models() + "/few/ONE.png");
    ASSERT_TRUE(folder.find("Few/one.png", path));
    EXPECT_EQ(path, dir.models() + "/Few/one.png");
    EXPECT_LE(folder.entriesRead(), 5u);
}

// ===========================================================================
// Whole-file reads

TEST(WholeFileReads, TheBytesOrWhyNot)
{
    ScratchDir dir;
    const struct {
        const char* what;
        std::string path;
        std::size_t limit;
        mr::ReadStatus status;
        std::string bytes;   // when read
    } cases[] = {
        {"a file of the limit's size", dir.file("three", std::string("a\0c", 3)), 3, mr::ReadStatus::Ok, std::string("a\0c", 3)},
        {"an empty file", dir.file("empty", ""), 3, mr::ReadStatus::Ok, ""},
        {"a file one byte over the limit", dir.file("four", "abcd"), 3, mr::ReadStatus::TooBig, ""},
        {"a link to a file", [&dir] {
             const std::string link = dir.root() + "/link";
             fs::create_symlink(dir.file("target", "ab"), link);
             return link;
         }(), 3, mr::ReadStatus::Ok, "ab"},
        {"missing", dir.root() + "/none", 3, mr::ReadStatus::Missing, ""},
        {"in a missing folder", dir.root() + "/no/such/file", 3, mr::ReadStatus::Missing, ""},
        {"a folder", dir.models(), 3, mr::ReadStatus::NotRegular, ""},
        {"a pipe", [&dir] {
             const std::string pipe = dir.root() + "/pipe";
             ::mkfifo(pipe.c_str(), 0600);
             return pipe;
         }(), 3, mr::ReadStatus::NotRegular, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> out(5, 'z');   // whatever was there goes
        EXPECT_EQ(mr::readWholeFile(c.path, c.limit, out), c.status);
        if (c.status == mr::ReadStatus::Ok) {
            EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes);
        }
    }
}

TEST(WholeFileReads, AFileWithoutReadPermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    ScratchDir dir;
    const std::string path = dir.file("locked", "abc");
    ::chmod(path.c_str(), 0);
    std::vector<char> out;
    EXPECT_EQ(mr::readWholeFile(path, 3, out), mr::ReadStatus::Unreadable);
}

} // namespace
