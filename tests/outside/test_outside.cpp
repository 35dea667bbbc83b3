// The outside game project, built against the installed package and through
// add_subdirectory (tests/outside/build.cmake), run under its own X server
// from a folder of its own with nothing in it: its window shows the red cube,
// the text line in the engine's font, and the sky, house, figure, checker and
// glow from the engine's example files, all taken from the package (or the
// repository); its blip is heard; Escape ends it.
#include "tests/e2e/game_run.h"
#include "tests/support/wave_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;

using namespace e2e;

namespace {

bool isRed(sf::Color c)
{
    return c.r >= 100 && c.g <= c.r / 3 && c.b <= c.r / 3;
}

// The sky image's blue; without it the clear colour (black) shows.
bool isSkyBlue(sf::Color c)
{
    return c.b >= 150 && c.b > c.r + 40 && c.b > c.g + 10;
}

// The house's wall image: planks (190, 140, 88) and their seams, lit; an
// untextured wall is white, the roof far redder.
bool isPlanks(sf::Color c)
{
    return c.r >= 80 && c.r > c.g + 25 && c.g > c.b + 20 && c.g >= c.r / 2 && c.b <= c.r / 2;
}

// The figure's skin (0.95, 0.75, 0.6), lit; the sky behind it is blue.
bool isSkin(sf::Color c)
{
    return c.r >= 150 && c.r > c.g + 15 && c.g > c.b + 15 && c.b > c.r / 3;
}

// The glow's bright core added over the sky; the bright clouds stay bluer,
// the red cube is not near it.
bool isGlow(sf::Color c)
{
    return c.r >= 240 && c.g >= 200 && c.r >= c.b + 12;
}

// The checker's squares: greens, blues and reds side by side; an untextured
// slab is grey.
bool isGreenSquare(sf::Color c)
{
    return c.g > c.r + 30 && c.g > c.b + 10;
}

bool isBlueSquare(sf::Color c)
{
    return c.b > c.r + 30 && c.b > c.g + 10;
}

bool isRedSquare(sf::Color c)
{
    return c.r > c.g + 30 && c.r > c.b + 10;
}

// The blip is a single 1760 Hz note: heard in some 1/20 s of the recording.
bool blipHeard(const wave::Recording& r)
{
    const std::size_t length = r.rate / 20;
    for (std::size_t first = 0; length > 0 && first + length <= r.left.size(); first += length)
        if (wave::toneAmplitude(r.left, first, length, r.rate, 1760) > 0.02f)
            return true;
    return false;
}

// The font files a process holds: mapped into its memory (FreeType maps the
// file it reads) or open.
std::set<std::string> fontFilesHeld(int pid)
{
    std::set<std::string> held;
    const auto isFont = [](const std::string& path) {
        const std::string extension = fs::path(path).extension().string();
        return extension == ".ttf" || extension == ".otf";
    };
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos && isFont(line.substr(slash)))
            held.insert(line.substr(slash));
    }
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        const std::string target = fs::read_symlink(entry.path(), ignored).string();
        if (isFont(target))
            held.insert(target);
    }
    return held;
}

class Outside : public GameRun, public ::testing::WithParamInterface<std::string> {
protected:
    // The game's folder: nothing in it, the engine's files least of all.
    xdriver::GameDir bare_{BRASSLARK_SOURCE_DIR, false};
    // Apart from it, where OpenAL Soft writes what the game plays.
    xdriver::GameDir sound_{BRASSLARK_SOURCE_DIR, false};
};

TEST_P(Outside, GameShowsItsSceneAndLeavesOnEscape)
{
    const std::string game = std::string(BRASSLARK_OUTSIDE_WORK) + "/" + GetParam() + "/build/mygame";
    ASSERT_FALSE(bare_.path().empty());
    ASSERT_TRUE(fs::is_empty(bare_.path()));
    const fs::path output = sound_.file("output.wav");
    wave::useWaveOutput(sound_.path(), output);
    game_ = std::make_unique<xdriver::Process>(game, bare_.path());
    window_ = x().findWindow("My game", kWindowTimeout, game_->pid());
    ASSERT_NE(window_, 0ul) << "no window titled \"My game\"\n" << report();
    where_ = x().geometry(window_);
    x().focus(window_);
    pointAt(400, 590);

    // The text line at (40, 30), its glyph tops half its size (24) above:
    // "My game - Escape leaves" is about 280 pixels wide in the default font.
    const Rect middle{300, 200, 200, 200};
    const Rect textLine{0, 0, 400, 80};
    Blob text;
    int red = 0;
    EXPECT_TRUE(waitForPicture(kViewTimeout, [&](const sf::Image& shot) {
        text = find(shot, textLine, isWhite);
        red = count(shot, middle, isRed);
        return red > 2000 && text.count > 300 && text.left >= 38 && text.left <= 46 && text.top >= 14
            && text.top <= 22 && text.width() >= 240 && text.width() <= 320 && text.height() >= 16 && text.height() <= 30;
    })) << "a red cube in the middle and white text in the corner; last seen: " << red << " red pixels, "
        << text.count << " white pixels from (" << text.left << ", " << text.top << "), " << text.width() << " x "
        << text.height() << "\n" << report();

    // The font is the one that came with the engine: the installed package's
    // copy, or the repository's when the game builds the engine itself.
    const fs::path font = GetParam() == "installed"
        ? fs::path(BRASSLARK_OUTSIDE_WORK) / "installed/prefix/share/brasslark/fonts/arial.ttf"
        : fs::path(BRASSLARK_SOURCE_DIR) / "fonts/arial.ttf";
    const std::set<std::string> held = fontFilesHeld(game_->pid());
    EXPECT_EQ(held.count(fs::weakly_canonical(font).string()), 1u) << "font files held: " << ::testing::PrintToString(held);

    // The example files came with the engine too. Where each shows, the
    // camera 5 units in front of the cube, 70 degrees high: the sky above
    // everything, the house's front wall on the left, the figure's head and
    // hands on the right, the checkered slab below the cube, the glow's
    // square above it (its image is round: the square's corners stay sky).
    const Rect skyBand{0, 0, 800, 110};
    const Rect houseWall{0, 230, 290, 190};
    const Rect figure{560, 180, 140, 240};
    const Rect slab{200, 430, 400, 95};
    const Rect glowCore{390, 119, 20, 20};
    const Rect glowCorners[] = {{358, 87, 8, 8}, {434, 87, 8, 8}, {358, 163, 8, 8}, {434, 163, 8, 8}};
    const sf::Image scene = shot();
    EXPECT_GT(count(scene, skyBand, isSkyBlue), 40000) << "the sky";
    EXPECT_GT(count(scene, houseWall, isPlanks), 10000) << "the house's wall image";
    EXPECT_GT(count(scene, figure, isSkin), 150) << "the walking figure";
    EXPECT_GT(count(scene, slab, isGreenSquare), 500) << "the checker";
    EXPECT_GT(count(scene, slab, isBlueSquare), 500) << "the checker";
    EXPECT_GT(count(scene, slab, isRedSquare), 500) << "the checker";
    EXPECT_GT(count(scene, glowCore, isGlow), 100) << "the glow";
    for (const Rect& corner : glowCorners)
        EXPECT_LT(count(scene, corner, isGlow), 5) << "the glow's image, round in its square";
    // A few frames later the cube has turned: its outline changes.
    const sf::Image before = shot(middle);
    EXPECT_TRUE(waitForPicture(kViewTimeout, [&](const sf::Image&) {
        const sf::Image now = shot(middle);
        return count(now, {0, 0, 200, 200}, isRed) != count(before, {0, 0, 200, 200}, isRed);
    })) << report();

    x().tapKey("Escape");
    EXPECT_EQ(waitForExit(), 0) << report();
    EXPECT_TRUE(gameErrors(game_->stderrText()).empty()) << report();
    // A file that fails to load is named in the line that says so.
    const std::string said = game_->stdoutText() + game_->stderrText();
    for (const char* file : {"sky.png", "check_uv_map.png", "house.obj", "house_walls.png", "walker.gltf", "flame.png", "blip.wav"})
        EXPECT_EQ(said.find(file), std::string::npos) << file << "\n" << report();
    const wave::Recording recording = wave::readRecording(output);
    ASSERT_EQ(recording.error, "");
    EXPECT_TRUE(blipHeard(recording)) << "the blip";
}

INSTANTIATE_TEST_SUITE_P(Builds, Outside, ::testing::Values("installed", "subdirectory"),
    [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
