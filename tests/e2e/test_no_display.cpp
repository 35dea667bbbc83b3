// Started with no X display at all, the game and the examples say so in one
// line and stop with status 1, instead of the window system aborting them;
// headless, they run.
#include "tools/xdriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

struct Program {
    const char* what;
    std::string path;
};

TEST(NoDisplay, GameAndExampleWriteOneLineAndExitWithOne)
{
    std::vector<Program> programs = {{"the game", BRASSLARK_GAME}};
#ifdef BRASSLARK_EXAMPLE
    programs.push_back({"an example", BRASSLARK_EXAMPLE});
#endif
    // Each case of this binary runs in its own process, so DISPLAY stays unset
    // only for the programs started here.
    unsetenv("DISPLAY");
    for (const Program& program : programs) {
        SCOPED_TRACE(program.what);
        xdriver::GameDir dir(BRASSLARK_SOURCE_DIR);
        xdriver::Process process(program.path, dir.path());
        EXPECT_EQ(process.wait(std::chrono::seconds(60)), 1);
        EXPECT_EQ(process.stderrText(), "No X display: cannot open a window (is DISPLAY set?)\n");
        EXPECT_EQ(process.stdoutText(), "");
    }
}

TEST(NoDisplay, GameAndExampleRunHeadless)
{
    std::vector<Program> programs = {{"the game", BRASSLARK_GAME}};
#ifdef BRASSLARK_EXAMPLE
    programs.push_back({"an example", BRASSLARK_EXAMPLE});
#endif
    unsetenv("DISPLAY");
    setenv("BRASSLARK_HEADLESS", "1", 1);
    for (const Program& program : programs) {
        SCOPED_TRACE(program.what);
        xdriver::GameDir dir(BRASSLARK_SOURCE_DIR);
        xdriver::Process process(program.path, dir.path());
        // With no input they run until stopped: still running after a while
        // (-1: the wait ran out and ended them), having said nothing wrong.
        EXPECT_EQ(process.wait(std::chrono::seconds(3)), -1);
        EXPECT_EQ(process.stderrText(), "");
    }
}

} // namespace
