// The outside game project, built against the installed package and through
// add_subdirectory (tests/outside/build.cmake), run under its own X server:
// its window shows the red cube and the text line, and Escape ends it.
#include "tests/e2e/game_run.h"

#include <gtest/gtest.h>

#include <string>

using namespace e2e;

namespace {

bool isRed(sf::Color c)
{
    return c.r >= 100 && c.g <= c.r / 3 && c.b <= c.r / 3;
}

class Outside : public GameRun, public ::testing::WithParamInterface<std::string> {};

TEST_P(Outside, GameShowsItsSceneAndLeavesOnEscape)
{
    const std::string game = std::string(BRASSLARK_OUTSIDE_WORK) + "/" + GetParam() + "/build/mygame";
    game_ = std::make_unique<xdriver::Process>(game, dir_.path());
    window_ = x().findWindow("My game", kWindowTimeout, game_->pid());
    ASSERT_NE(window_, 0ul) << "no window titled \"My game\"\n" << report();
    where_ = x().geometry(window_);
    x().focus(window_);
    pointAt(400, 590);

    const Rect middle{300, 200, 200, 200};
    const Rect textLine{0, 0, 400, 60};
    EXPECT_TRUE(waitForPicture(kViewTimeout, [&](const sf::Image& shot) {
        return count(shot, middle, isRed) > 2000 && count(shot, textLine, isWhite) > 50;
    })) << "a red cube in the middle and white text in the corner\n" << report();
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
