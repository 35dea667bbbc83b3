// Menu helpers: sliding options in and highlighting the selected one, on the
// registry of the engine's 2D canvas.
#include <brasslark/engine.h>
#include <brasslark/menu.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Runs the menu helpers on four options held in the engine's GUI registry and reads the results
// back by index through at(). The registry is a static of Engine and outlives a test, so SetUp
// empties and refills it, painting the options black at alpha 0.5. Helpers take names while checks
// use indices: "play" sits at both 0 and 3, which shows that a name reaches only its first object.
class Menu : public ::testing::Test {
protected:
    void SetUp() override
    {
        Engine::c2d.gui.deleteAll();
        for (const char* name : {"play", "options", "quit", "play"}) {
            Collections2d::Object option;
            option.name = name;
            option.texture.color = {0.f, 0.f, 0.f, 0.5f};
            Engine::c2d.gui.addObj(option);
        }
    }
    static const Collections2d::Object& at(std::size_t i) { return Engine::c2d.gui.objects[i]; }
    Engine engine;
};

TEST_F(Menu, FadeNudgesRightAndBrightensWithoutClamping)
{
    fadeLeftOnePitch({}, engine);
    EXPECT_EQ(at(0).transform.position.x, 0.f);

    fadeLeftOnePitch({"options", "play", "options"}, engine);
    EXPECT_FLOAT_EQ(at(1).transform.position.x, 0.002f) << "listed twice, applied twice";
    EXPECT_FLOAT_EQ(at(1).texture.color.r, 0.02f);
    EXPECT_FLOAT_EQ(at(0).texture.color.g, 0.01f);
    EXPECT_EQ(at(0).texture.color.a, 0.5f) << "alpha stays";
    EXPECT_EQ(at(3).texture.color.r, 0.f) << "only the first of two same-named objects";
    EXPECT_EQ(at(2).texture.color.r, 0.f);

    // 150 steps of 0.01 add up to 1.5. The tolerance absorbs the rounding that repeated float
    // addition gathers.
    for (int i = 0; i < 150; ++i)
        fadeLeftOnePitch({"quit"}, engine);
    EXPECT_NEAR(at(2).texture.color.b, 1.5f, 1e-3) << "no clamping at 1";
}

TEST_F(Menu, SelectionPaintsOneOptionLightBlueAndTheRestWhite)
{
    struct Case {
        std::vector<std::string> names;
        int index;
        int blue;  // registry index painted light blue, -1 for none
    };
    // The index counts positions in `names`, not in the registry. With "options" listed twice and
    // index 1, both entries mean registry object 1, which must end light blue rather than white.
    const Case cases[] = {
        {{"play", "options", "quit"}, 2, 2},
        {{"play", "options", "quit"}, 0, 0},
        {{"options", "options"}, 1, 1},
        {{"play", "options", "quit"}, 3, -1},
        {{"play", "options", "quit"}, -1, -1},
        {{}, 0, -1},
    };
    for (const Case& c : cases) {
        // Repaints the options black between cases. Otherwise white or blue from the case before
        // would break the check that unlisted options keep red at 0.
        SetUp();
        changeSelectedOption(c.names, c.index, engine);
        for (std::size_t i = 0; i < 3; ++i) {
            const bool listed = std::find(c.names.begin(), c.names.end(), at(i).name) != c.names.end();
            const Collections2d::Texture::Color color = at(i).texture.color;
            if (static_cast<int>(i) == c.blue) {
                EXPECT_FLOAT_EQ(color.r, 0.3f);
                EXPECT_FLOAT_EQ(color.b, 1.f);
            } else if (listed) {
                EXPECT_EQ(color.r, 1.f) << at(i).name << " index " << c.index;
                EXPECT_EQ(color.a, 1.f);
            } else {
                EXPECT_EQ(color.r, 0.f) << "unlisted options are left alone";
            }
        }
        EXPECT_EQ(at(3).texture.color.r, 0.f) << "the second 'play' is never reached";
    }
}

TEST_F(Menu, MissingNamesLandOnTheFallbackAndTheRestGoesOn)
{
    testing::internal::CaptureStdout();
    changeSelectedOption({"nowhere", "quit"}, 1, engine);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "err Obj nowhere not found\n");
    EXPECT_FLOAT_EQ(at(2).texture.color.r, 0.3f);
}
