// The engine's data folders: which file is read for a path the working
// directory does not hold, every loader reading through that choice, and the
// registration a game's build makes through BRASSLARK_DATA_DIR (defined for
// this test program, as the package defines it for a game).
#include <brasslark/datafolders.h>
#include <brasslark/engine.h>

#include "tests/support/temp_folder.h"
#include "tests/support/wave_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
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
        for (const char* folder : {"work", "a", "b"})
            fs::create_directories(root / folder);
        fs::current_path(root / "work");
        DataFolders::list() = {(root / "a").string(), (root / "b").string() + "/"};
    }
    void TearDown() override
    {
        DataFolders::list() = saved;
        fs::current_path(previous);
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
    TempFolder tree{"data"};
    const fs::path root = tree.path();
    fs::path previous;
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

// ------------------------------------------------ every loader reads through it

// What one load came to: whether the file was read, the path the loader's
// cache keeps for it ("" for a loader that keeps none in reach), and what it
// said (its lines and, for a model, its reasons).
struct Loaded {
    bool ok = false;
    std::string key;
    std::string said;
};

// Runs `action` and returns what it wrote to standard output and error;
// SFML's own diagnostics are set aside.
template <typename Action>
std::string saidBy(Action action)
{
    std::ostringstream sfmlSink;
    std::streambuf* const sfmlBuffer = sf::err().rdbuf(sfmlSink.rdbuf());
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    action();
    std::cout.flush();
    std::fflush(stdout);
    std::string said = testing::internal::GetCapturedStdout();
    said += testing::internal::GetCapturedStderr();
    sf::err().rdbuf(sfmlBuffer);
    return said;
}

Loaded font(const std::string& path)
{
    // The font list is shared by the process: each load starts from an empty one.
    decltype(Canvas::fonts) saved;
    saved.swap(Canvas::fonts);
    Loaded loaded;
    loaded.said = saidBy([&] { Canvas().loadFont(path); });
    loaded.ok = Canvas::fonts.size() == 1 && !Canvas::fonts.front().font.getInfo().family.empty();
    loaded.key = Canvas::fonts.empty() ? "" : Canvas::fonts.front().path;
    saved.swap(Canvas::fonts);
    return loaded;
}

Loaded image2d(const std::string& path)
{
    Canvas canvas;
    Loaded loaded;
    loaded.said = saidBy([&] { canvas.loadTexture(path); });
    loaded.ok = canvas.textures.size() == 1 && canvas.textures.front().texture.getSize().x > 0;
    loaded.key = canvas.textures.empty() ? "" : canvas.textures.front().path;
    return loaded;
}

Loaded image3d(const std::string& path)
{
    sf::Context context;  // the canvas uploads into the current GL context
    Canvas3D canvas;
    Loaded loaded;
    int index = -1;
    loaded.said = saidBy([&] { index = canvas.loadCanvasTexture(path, 0); });
    loaded.ok = index >= 0 && canvas.textures[static_cast<std::size_t>(index)].width > 0;
    loaded.key = index >= 0 ? canvas.textures[static_cast<std::size_t>(index)].path : "";
    return loaded;
}

// The model and the files it names: a glTF's buffers, an OBJ's MTL and the
// image the MTL names, which must be a file the renderer can open from here.
Loaded model(const std::string& path)
{
    Collections3d::ModelResult result;
    Loaded loaded;
    loaded.said = saidBy([&] { result = Collections3d::readModelFile(path); });
    loaded.said += result.error + result.animationError;
    loaded.ok = result.model != nullptr && !result.model->parts.empty();
    if (result.model)
        for (const Collections3d::ModelPart& part : result.model->parts)
            loaded.ok = loaded.ok && (part.texturePath.empty() || fs::is_regular_file(part.texturePath));
    return loaded;
}

// `path` is the folder of a frame pack whose frame 7 is "frame_07.png".
Loaded video(const std::string& path)
{
    VideoManager videos;
    FramePack pack;
    pack.name = "pack";
    pack.path = path;
    pack.pattern = "frame_%02d.png";
    pack.frameList = {7};
    videos.addPack(pack);
    Loaded loaded;
    loaded.said = saidBy([&] { loaded.ok = videos.play("pack", "clip"); });
    loaded.ok = loaded.ok && videos.videos.at("clip").frames.size() == 1;
    return loaded;
}

Loaded sound(const std::string& path)
{
    AudioManager audio;
    Loaded loaded;
    loaded.said = saidBy([&] { loaded.ok = audio.playSound(path); });
    loaded.ok = loaded.ok && audio.buffers.size() == 1;
    return loaded;
}

Loaded song(const std::string& path)
{
    AudioManager audio;
    Loaded loaded;
    loaded.said = saidBy([&] { loaded.ok = audio.openSong("song", path); });
    loaded.key = loaded.ok ? audio.songs.at("song").path : "";
    return loaded;
}

struct LoaderCase {
    const char* name;
    std::function<Loaded(const std::string&)> load;
    std::string path;      // a file of the repository, as the package lays it out
    std::string missing;   // a file nobody has
    bool keyed;            // whether the loaded entry shows the path it is kept by
    bool sounds = false;   // needs a sound device
};

void PrintTo(const LoaderCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs from the scratch tree's empty working directory. OpenAL Soft writes
// to a file instead of a sound card, so that sounds and songs load here.
class Loaders : public DataFolderTree, public testing::WithParamInterface<LoaderCase> {
protected:
    static void SetUpTestSuite()
    {
        try {
            soundHome_ = std::make_unique<TempFolder>("sound");
        } catch (const std::exception&) {
            return;   // no wave output: the cases that sound are skipped
        }
        wave::useWaveOutput(soundHome_->path(), soundHome_->path() / "output.wav");
        // Asked once before any case listens: without a device it says so, once.
        soundWorks_ = AudioManager::deviceAvailable();
    }
    static void TearDownTestSuite()
    {
        soundHome_.reset();
    }

    static inline std::unique_ptr<TempFolder> soundHome_;
    static inline bool soundWorks_ = false;
};

TEST_P(Loaders, ReadTheDataFoldersCopyUnderTheGivenPath)
{
    const LoaderCase& c = GetParam();
    if (c.sounds && !soundWorks_)
        GTEST_SKIP() << "no sound device, even OpenAL Soft's wave output";
    const fs::path work = fs::current_path();

    // As our own programs run: from the repository, nothing listed.
    DataFolders::list().clear();
    fs::current_path(BRASSLARK_SOURCE_DIR);
    const Loaded reference = c.load(c.path);
    ASSERT_TRUE(reference.ok) << reference.said;
    EXPECT_EQ(reference.key, c.keyed ? c.path : "");

    // From an empty folder, nothing listed: nothing to read.
    fs::current_path(work);
    EXPECT_FALSE(c.load(c.path).ok);

    // The repository listed, as a game built against it or its package has
    // it: the same load, the same lines, the same key.
    DataFolders::list() = {BRASSLARK_SOURCE_DIR};
    const Loaded found = c.load(c.path);
    EXPECT_TRUE(found.ok) << found.said;
    EXPECT_EQ(found.said, reference.said);
    EXPECT_EQ(found.key, reference.key);

    // A file found nowhere fails as it does with nothing listed.
    const Loaded missingListed = c.load(c.missing);
    DataFolders::list().clear();
    const Loaded missingAlone = c.load(c.missing);
    EXPECT_FALSE(missingListed.ok);
    EXPECT_FALSE(missingAlone.ok);
    EXPECT_EQ(missingListed.said, missingAlone.said);
    EXPECT_EQ(missingListed.key, missingAlone.key);
}

INSTANTIATE_TEST_SUITE_P(EveryLoader, Loaders,
    testing::Values(
        LoaderCase{"Font", font, "fonts/OstrichSans-Medium.otf", "fonts/missing.otf", true},
        LoaderCase{"Image2d", image2d, "assets/images/check_uv_map.png", "assets/images/missing.png", true},
        LoaderCase{"Image3d", image3d, "examples/media/outdoor/flame.png", "examples/media/outdoor/missing.png", true},
        LoaderCase{"ObjWithMtlAndImage", model, "assets/models/house.obj", "assets/models/missing.obj", false},
        LoaderCase{"GltfWithBuffers", model, "assets/models/walker.gltf", "assets/models/missing.gltf", false},
        LoaderCase{"VideoFrames", video, "examples/media/video", "examples/media/missing", false},
        LoaderCase{"Sound", sound, "examples/media/sound/blip.wav", "examples/media/sound/missing.wav", false, true},
        LoaderCase{"Song", song, "examples/media/sound/song.ogg", "examples/media/sound/missing.ogg", true, true}),
    [](const testing::TestParamInfo<LoaderCase>& info) { return std::string(info.param.name); });

// The files an OBJ names are read beside the copy that was read, not from
// the working directory's folder of that name.
TEST_F(DataFolderTree, ModelFromAFolderNamesItsImageBesideIt)
{
    for (const char* file : {"house.obj", "house.mtl", "house_walls.png"}) {
        fs::create_directories(root / "b/assets/models");
        fs::copy_file(fs::path(BRASSLARK_SOURCE_DIR) / "assets/models" / file, root / "b/assets/models" / file);
    }
    const Collections3d::ModelResult result = Collections3d::readModelFile("assets/models/house.obj");
    ASSERT_NE(result.model, nullptr) << result.error;
    EXPECT_EQ(result.model->path, (root / "b").string() + "/assets/models/house.obj");
    std::vector<std::string> images;
    for (const Collections3d::ModelPart& part : result.model->parts)
        if (!part.texturePath.empty())
            images.push_back(part.texturePath);
    EXPECT_EQ(images, std::vector<std::string>{(root / "b").string() + "/assets/models/house_walls.png"});
}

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
