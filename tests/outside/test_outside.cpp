// The outside game project, built against the installed package and through
// add_subdirectory (tests/outside/build.cmake), run under its own X server
// from a folder of its own with no fonts in it: its window shows the red cube
// and the text line in the engine's font, taken from the package (or the
// repository), and Escape ends it.
#include "tests/e2e/game_run.h"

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
    // The game's folder: nothing in it, the engine's fonts least of all.
    xdriver::GameDir bare_{BRASSLARK_SOURCE_DIR, false};
};

TEST_P(Outside, GameShowsItsSceneAndLeavesOnEscape)
{
    const std::string game = std::string(BRASSLARK_OUTSIDE_WORK) + "/" + GetParam() + "/build/mygame";
    ASSERT_FALSE(bare_.path().empty());
    ASSERT_TRUE(fs::is_empty(bare_.path()));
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
    // A few frames later the cube has turned: its outline changes.
    const sf::Image before = shot(middle);
    EXPECT_TRUE(waitForPicture(kViewTimeout, [&](const sf::Image&) {
        const sf::Image now = shot(middle);
        return count(now, {0, 0, 200, 200}, isRed) != count(before, {0, 0, 200, 200}, isRed);
    })) << report();

    x().tapKey("Escape");
    EXPECT_EQ(waitForExit(), 0) << report();
    EXPECT_TRUE(gameErrors(game_->stderrText()).empty()) << report();
}

INSTANTIATE_TEST_SUITE_P(Builds, Outside, ::testing::Values("installed", "subdirectory"),
    [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
