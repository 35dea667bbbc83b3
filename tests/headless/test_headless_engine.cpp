// The engine set headless in code, with or without an X server about: the
// off-screen frame stands in for the window, frames are composed and read
// back, nothing is read from a window system, and closing ends the run.
#include <brasslark/engine.h>

#include "tests/support/said_lines.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// GoogleTest builds a new fixture, and so a new Engine, for each test, but the settings, the gui
// and the 3D world are static and outlive it. SetUp therefore sets the values again and TearDown
// empties the layers.
class HeadlessEngine : public testing::Test {
protected:
    void SetUp() override
    {
        // Set before the test calls start(), which opens the frame with these values.
        Engine::headless = true;
        Engine::width = 160;
        Engine::height = 90;
        Engine::fullscreen = false;
        Engine::showFPS = false;
    }
    void TearDown() override
    {
        Engine::c2d.gui.deleteAll();
        Engine::c2d.update();
        Engine::c3d.world.scene.clearAll();
        // Some tests have already called exit() themselves, so a second call must be harmless.
        engine.exit();
    }
    Engine engine;
};

TEST_F(HeadlessEngine, FrameStandsInForTheWindow)
{
    engine.start();
    ASSERT_TRUE(Engine::window.isOpen());
    EXPECT_EQ(Engine::window.getSize(), sf::Vector2u(160, 90));
    // The window object reports itself open and sized although nothing stands behind it; built()
    // is how the test tells the two apart.
    EXPECT_EQ(Engine::window.built(), nullptr) << "no SFML window is built headless";
    EXPECT_FALSE(engine.quit());
    // What games call on the window does nothing harmful headless.
    Engine::window.setTitle("headless");
    Engine::window.setFramerateLimit(60);
    Engine::window.setMouseCursorVisible(false);
    Engine::window.display();
    EXPECT_TRUE(Engine::window.hasFocus());
    engine.exit();
    EXPECT_TRUE(engine.quit());
    EXPECT_FALSE(Engine::window.isOpen());
}

TEST_F(HeadlessEngine, ComposesAndReadsTheFrame)
{
    engine.start();
    Engine::c3d.world.clearColor = {1, 0, 0};
    Engine::c2d.addText("hint", "Headless", {0.1f, 0.5f}, 30, Collections2d::Align::Left, {0, 1, 0, 1});
    Engine::c2d.update();
    Engine::display();
    const sf::Image image = Engine::screenshotImage();
    ASSERT_EQ(image.getSize(), sf::Vector2u(160, 90));
    // Row 5 lies well above the text, which is placed at half the height, row 45.
    EXPECT_EQ(image.getPixel(150, 5), sf::Color(255, 0, 0)) << "the 3D layer's clear colour";
    // The red background has no green, so a pixel above 200 comes from the text. Blended glyph
    // edges may fall below that, and 50 pixels are enough to show that it was drawn.
    int green = 0;
    for (unsigned x = 0; x < 160; ++x)
        for (unsigned y = 30; y < 60; ++y)
            green += image.getPixel(x, y).g > 200;
    EXPECT_GT(green, 50) << "the 2D layer's text";

    TempFolder folder("headless");
    ASSERT_TRUE(Engine::screenshot(folder.file("frame.png")));
    sf::Image saved;
    ASSERT_TRUE(saved.loadFromFile(folder.file("frame.png")));
    EXPECT_EQ(saved.getSize(), image.getSize());
}

TEST_F(HeadlessEngine, GivesNoInput)
{
    engine.start();
    engine.pollEvents();
    EXPECT_TRUE(engine.keysDown.empty());
    EXPECT_FALSE(engine.getKey(sf::Keyboard::A));
    EXPECT_EQ(engine.mouseInWindow(), sf::Vector2i(0, 0));
    // Polled again after grabbing, since a grabbed mouse is the case in which movement would be
    // reported.
    engine.grabMouse(true);
    engine.pollEvents();
    EXPECT_EQ(engine.input.mouseDelta, sf::Vector2i(0, 0));
    sf::Event event;
    EXPECT_FALSE(Engine::window.pollEvent(event));
}

TEST_F(HeadlessEngine, SizesOutOfRangeOpenTheDefault)
{
    // Starts listening before start(), which is where the message is expected. The height of 90 is
    // valid, yet one bad side replaces both: the frame opens at 800 x 600, not 800 x 90.
    Said said;
    Engine::width = 0;
    engine.start();
    EXPECT_EQ(Engine::window.getSize(), sf::Vector2u(800, 600));
    EXPECT_EQ(said.count("out of range"), 1) << said.all();
}

TEST_F(HeadlessEngine, ClosedFrameTakesNoScreenshot)
{
    engine.start();
    engine.exit();
    // Made after exit(), so the count covers just what the screenshot says. The empty image is
    // what scene_painter relies on to detect a failed capture.
    Said said;
    EXPECT_EQ(Engine::screenshotImage().getSize(), sf::Vector2u(0, 0));
    EXPECT_EQ(said.count("the window is not open"), 1) << said.all();
}

} // namespace
