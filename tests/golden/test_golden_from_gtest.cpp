// Golden frames from inside a GoogleTest case, as a game's own suite would
// check them: the guide's first scene run fast, its frames compared with
// the goldens the CTest golden test of the same example uses.
#include <brasslark/testing.h>

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string kGoldens = std::string(BRASSLARK_SOURCE_DIR) + "/tests/golden/readme_scene/";

class GoldenFromGoogleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scene reads its font from the working directory.
        fs::copy(std::string(BRASSLARK_SOURCE_DIR) + "/fonts", root.file("fonts"), fs::copy_options::recursive);
        run.program = BRASSLARK_EXAMPLES_DIR "/readme_scene";
        run.workdir = root.path().string();
        run.steps = 60;
        run.frames = {{"white", 2}, {"fading", 60}};
        run.timeoutSeconds = 120;
        options.outputDir = out.path().string();
    }

    TempFolder root{"golden-root"};
    TempFolder out{"golden-out"};
    Testing::GameRun run;
    Testing::GoldenOptions options;
};

} // namespace

TEST_F(GoldenFromGoogleTest, FramesMatchTheirGoldens)
{
    const Testing::GameResult result = Testing::runGame(run);
    ASSERT_TRUE(result.succeeded()) << result.why << "\n" << result.errors;
    for (const char* name : {"white", "fading"}) {
        ASSERT_NE(result.frame(name), nullptr) << name;
        const Testing::GoldenCheck check = Testing::checkGolden(*result.frame(name), kGoldens + name + ".png", options);
        EXPECT_TRUE(check.passed()) << check.report;
    }
}

TEST_F(GoldenFromGoogleTest, AFrameThatChangedFailsWithItsImages)
{
    const Testing::GameResult result = Testing::runGame(run);
    ASSERT_TRUE(result.succeeded()) << result.why << "\n" << result.errors;
    ASSERT_NE(result.frame("white"), nullptr);
    // The text has turned towards magenta by step 60: the first frame no
    // longer matches that golden.
    const Testing::GoldenCheck check = Testing::checkGolden(*result.frame("white"), kGoldens + "fading.png", options);
    EXPECT_EQ(check.outcome, Testing::GoldenOutcome::Differs) << check.report;
    EXPECT_GT(check.comparison.differing, 0u);
    EXPECT_TRUE(fs::exists(out.file("fading.actual.png")));
    EXPECT_TRUE(fs::exists(out.file("fading.diff.png")));
}
