// The 2D canvas drawing into a real window: where texts, circles and
// sprites land, their order, the layout after a resize, the frames-per-second
// counter and its overlay, and caches growing in the middle of a step.
#include <brasslark/canvas2d.h>

#include <gtest/gtest.h>
#include "tests/support/temp_folder.h"
#include "tests/engine/canvas2d_fixture.h"

#include <SFML/Graphics.hpp>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace canvas2d_fixture {
namespace {

// ----------------------------------------------------------------- window

// An 800 x 600 window cleared to black, with a canvas whose default font is listed.
class Drawing : public Build {
protected:
    // The pixel positions expected in the cases are worked out for 800 x 600, so another size
    // stops the case here: a fatal failure in SetUp keeps the test body from running.
    void SetUp() override
    {
        Build::SetUp();
        window.create(sf::VideoMode(800, 600), "canvas2d test", sf::Style::Default);
        ASSERT_TRUE(window.isOpen());
        ASSERT_EQ(window.getSize(), sf::Vector2u(800, 600));
        window.clear(sf::Color::Black);
    }

    // The frame drawn so far (the back buffer).
    sf::Image frame()
    {
        // The texture takes the window's size at the time of the call, so after a resize the image
        // grows too. Updating from a window copies all its pixels and needs a texture at least
        // that large. Nothing is displayed before the read, as swapping the buffers would leave
        // the back buffer undefined.
        sf::Texture texture;
        texture.create(window.getSize().x, window.getSize().y);
        texture.update(window);
        return texture.copyToImage();
    }

    // One frame of the canvas, as the engine draws it, read back.
    sf::Image applied(bool showFPS = false)
    {
        // Clearing first keeps pixels of an earlier frame out of the image, so two calls in one
        // case can be compared on their own.
        window.clear(sf::Color::Black);
        canvas.apply(window, 800, 600, showFPS);
        return frame();
    }

    // `drawable` alone on black, in pixels of the window's current size.
    sf::Image reference(const sf::Drawable& drawable)
    {
        // Draws over the same back buffer that applied() uses, so the canvas's frame must be read
        // into an image before this is called. The view is set by hand because a resized window
        // would otherwise keep its old view and stretch the drawable: one unit must be one pixel
        // here.
        const sf::Vector2u size = window.getSize();
        window.setView(sf::View(sf::FloatRect(0, 0, static_cast<float>(size.x), static_cast<float>(size.y))));
        window.clear(sf::Color::Black);
        window.draw(drawable);
        return frame();
    }

    sf::RenderWindow window;
};

// Bounding box of the pixels that pass `keep`; empty when none does.
template <typename Keep>
sf::IntRect box(const sf::Image& image, Keep keep)
{
    // The limits start inside out, so the first pixel that passes sets all four of them. `right`
    // is still -1 at the end if none passed, which is how the empty result is told apart.
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    const sf::Vector2u size = image.getSize();
    for (unsigned y = 0; y < size.y; ++y)
        for (unsigned x = 0; x < size.x; ++x)
            if (keep(image.getPixel(x, y))) {
                left = std::min(left, static_cast<int>(x));
                top = std::min(top, static_cast<int>(y));
                right = std::max(right, static_cast<int>(x));
                bottom = std::max(bottom, static_cast<int>(y));
            }
    if (right < 0)
        return {};
    // Both ends are pixels that passed, hence the + 1: columns 400 to 499 give a width of 499 -
    // 400 + 1 = 100.
    return {left, top, right - left + 1, bottom - top + 1};
}

sf::IntRect box(const sf::Image& image, sf::Color color)
{
    // The match is exact in all four channels, so blended edge pixels of a shape or glyph are left
    // out of the box.
    return box(image, [color](sf::Color pixel) { return pixel == color; });
}

sf::IntRect inkBox(const sf::Image& image)
{
    // The channels are promoted to int before they are added, so bright pixels do not wrap round.
    // Alpha is ignored: a pixel is ink as soon as it is not pure black.
    return box(image, [](sf::Color pixel) { return pixel.r + pixel.g + pixel.b > 0; });
}

int differingPixels(const sf::Image& a, const sf::Image& b)
{
    // Images of different size give -1 instead of a count, so a check against 0 fails and the
    // loops never read outside the smaller image.
    if (a.getSize() != b.getSize())
        return -1;
    int count = 0;
    for (unsigned y = 0; y < a.getSize().y; ++y)
        for (unsigned x = 0; x < a.getSize().x; ++x)
            count += a.getPixel(x, y) != b.getPixel(x, y);
    return count;
}

// Pixels of `area` that pass `keep`, called with the colour or with the colour and (x, y).
template <typename Keep>
int count(const sf::Image& image, sf::IntRect area, Keep keep)
{
    // `area` must lie inside the image: getPixel() does not check its coordinates, and a negative
    // one would become a huge unsigned number.
    int result = 0;
    for (int y = area.top; y < area.top + area.height; ++y)
        for (int x = area.left; x < area.left + area.width; ++x) {
            const unsigned ux = static_cast<unsigned>(x), uy = static_cast<unsigned>(y);
            // Decided at compile time, and the branch not taken is not instantiated. That is what
            // lets a callable taking just the colour and one taking colour and position share this
            // loop.
            if constexpr (std::is_invocable_v<Keep, sf::Color, unsigned, unsigned>)
                result += keep(image.getPixel(ux, uy), ux, uy);
            else
                result += keep(image.getPixel(ux, uy));
        }
    return result;
}

int pixelsOf(const sf::Image& image, sf::Color color, sf::IntRect area)
{
    return count(image, area, [color](sf::Color p) { return p == color; });
}

struct TextPlacementCase {
    const char* name;
    int size;
    float x, y;
    int align;
    // Worked out as x * 800 and y * 600 less half the size, with the half truncated to a whole
    // number: size 25 at y = 0.5 gives 300 - 12 = 288, not 287.5.
    sf::Vector2f pixel; // where the text's origin must land
};

// GoogleTest finds this through the namespace of the argument, so it must stay beside the struct.
// Without it a failing case is shown as raw bytes.
void PrintTo(const TextPlacementCase& c, std::ostream* os)
{
    *os << "size " << c.size << " at (" << c.x << ", " << c.y << "), align " << c.align;
}

class TextPlacement : public Drawing, public testing::WithParamInterface<TextPlacementCase> {};

TEST_P(TextPlacement, LandsAtWindowFractionRaisedByHalfItsSize)
{
    const TextPlacementCase c = GetParam();
    canvas.gui.addObj(object("t", textMesh("Hxy", c.size), c.x, c.y, c.align));
    quietUpdate();
    ASSERT_EQ(canvas.texts.size(), 1u);

    // apply() turns the fractions into pixels for the draw and must put them back. If pixels were
    // left in the text, the next frame would multiply them by the window size again.
    const sf::Image drawn = applied();
    EXPECT_EQ(canvas.texts[0].getPosition(), sf::Vector2f(c.x, c.y)) << "the relative position is restored";

    // The copy keeps the font, size, colour and origin that the build step gave the text, so the
    // position is the one thing under test. The alignment is part of the origin and needs no
    // handling here.
    sf::Text expected = canvas.texts[0];
    expected.setPosition(c.pixel);
    EXPECT_EQ(differingPixels(drawn, reference(expected)), 0);
    // Two black images would also have no differing pixel, so the text must be seen to leave ink.
    EXPECT_GT(inkBox(drawn).width, 0);
}

// The name of each case becomes part of the test's name, which may hold just letters, digits and
// underscores. The odd sizes 25 and 33 are the ones that show the truncated half: 540 - 16 = 524
// for the last.
INSTANTIATE_TEST_SUITE_P(Texts, TextPlacement,
    testing::Values(TextPlacementCase{"size72Centred", 72, 0.5f, 0.5f, 1, {400, 264}},
        TextPlacementCase{"size25Left", 25, 0.25f, 0.5f, 0, {200, 288}},
        TextPlacementCase{"size20Right", 20, 0.75f, 0.25f, 2, {600, 140}},
        TextPlacementCase{"size33Unaligned", 33, 0.1f, 0.9f, 3, {80, 524}}),
    [](const testing::TestParamInfo<TextPlacementCase>& info) { return std::string(info.param.name); });

TEST_F(Drawing, CentredTextInkSitsOnTheCentre)
{
    // The middle of the glyphs on x = 400, their top half the size above y = 300.
    canvas.gui.addObj(object("t", textMesh("HHH", 72), 0.5f, 0.5f, 1));
    // sf::Text leaves a gap above its capitals, so ink starting at 300 - 72 / 2 = 264 means that
    // the text's origin takes up that gap. The flat tops of the H make the edge easy to measure,
    // and the tolerances allow for glyph edges that fall between pixels.
    quietUpdate();
    const sf::IntRect ink = inkBox(applied());
    ASSERT_GT(ink.width, 0);
    EXPECT_NEAR(ink.left + ink.width / 2.0, 400, 1.5);
    EXPECT_NEAR(ink.top, 264, 1);
}

TEST_F(Drawing, CircleAndSpriteLandWithoutShift)
{
    ScratchDir dir;
    const std::string blue = dir.image("blue.png", 64, 32, sf::Color::Blue);
    canvas.gui.addObj(object("sprite", imageMesh(blue, 100, 50), 0.5f, 0.3f));
    canvas.gui.addObj(coloured(object("circle", circleMesh(20), 0.1f, 0.1f), 0, 1, 0));
    quietUpdate();

    // The size arguments are not what positions follow: the window's own size is.
    window.clear(sf::Color::Black);
    // With the arguments as the base the sprite would land at (0.5 * 320, 0.3 * 200) = (160, 60).
    // The window's 800 x 600 gives (400, 180), and the circle goes to (80, 60) with a box of twice
    // its radius.
    canvas.apply(window, 320, 200, false);
    const sf::Image drawn = frame();

    EXPECT_EQ(box(drawn, sf::Color::Blue), sf::IntRect(400, 180, 100, 50));
    EXPECT_EQ(box(drawn, sf::Color::Green), sf::IntRect(80, 60, 40, 40));
    // As with texts, the stored positions must be fractions again after the frame.
    EXPECT_EQ(canvas.sprites[0].getPosition(), sf::Vector2f(0.5f, 0.3f));
    EXPECT_EQ(canvas.circles[0].getPosition(), sf::Vector2f(0.1f, 0.1f));
}

TEST_F(Drawing, SpriteOriginIsScaledWithTheImage)
{
    ScratchDir dir;
    const std::string blue = dir.image("blue.png", 64, 32, sf::Color::Blue);
    // An sf::Sprite's origin is given in image pixels and scaled with the sprite. Half of the 64
    // pixel image is 32, which at a scale of 100 / 64 moves the sprite 50 window pixels, from 400
    // to 350. An origin of 50 would move it about 78. The top stays at 180 throughout, as
    // alignment is horizontal.
    const struct {
        int align;
        int left;
    } cases[] = {{0, 400}, {1, 350}, {2, 300}, {3, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE("align " + std::to_string(c.align));
        // Without emptying the registry the sprites of earlier rounds would still be drawn, and
        // the box would span them all.
        canvas.gui.deleteAll();
        canvas.gui.addObj(object("sprite", imageMesh(blue, 100, 50), 0.5f, 0.3f, c.align));
        quietUpdate();
        EXPECT_EQ(box(applied(), sf::Color::Blue), sf::IntRect(c.left, 180, 100, 50));
    }
}

TEST_F(Drawing, TextsThenCirclesThenSpritesEachInRegistryOrder)
{
    ScratchDir dir;
    const std::string blue = dir.image("blue.png", 4, 4, sf::Color::Blue);
    const std::string yellow = dir.image("yellow.png", 4, 4, sf::Color::Yellow);
    const sf::Color red = sf::Color::Red;
    const c2::Object text = coloured(object("text", textMesh("HHHH", 72), 0.5f, 0.5f, 1), 1, 0, 0);
    // Red pixels inside the circle registered below (radius 60, centre (400, 360)).
    const auto redInCircle = [&](const sf::Image& image) {
        return count(image, sf::IntRect(340, 300, 120, 120), [&](sf::Color p, unsigned x, unsigned y) {
            // The half pixel measures from the pixel's middle. The radius is 58 instead of 60
            // because the drawn circle is a polygon whose edge lies slightly inside the true one,
            // and text may rightly show there.
            const float dx = static_cast<float>(x) + 0.5f - 400, dy = static_cast<float>(y) + 0.5f - 360;
            return p == red && dx * dx + dy * dy < 58 * 58;
        });
    };

    canvas.gui.addObj(text);
    quietUpdate();
    // This guards the later check that no red is left in the circle: if the text never reached
    // that area, the check would pass whatever the order was.
    ASSERT_GT(redInCircle(applied()), 0) << "the text alone must reach into the circle's area";

    // Registered in the reverse of the drawing order.
    canvas.gui.deleteAll();
    // Both sprites hang from (400, 300), centred across. Yellow covers 398 to 401 by 300 to 303,
    // wholly within the blue 380 to 419 by 300 to 339, so any yellow pixel left means that
    // registry order was not kept.
    canvas.gui.addObj(object("back", imageMesh(yellow, 4, 4), 0.5f, 0.5f, 1));
    canvas.gui.addObj(object("front", imageMesh(blue, 40, 40), 0.5f, 0.5f, 1));
    canvas.gui.addObj(coloured(object("circle", circleMesh(60), 0.5f, 0.5f, 1), 0, 1, 0));
    canvas.gui.addObj(text);
    quietUpdate();
    const sf::Image drawn = applied();

    // Rows 0 to 299 end just above the circle, so the text must still be visible there.
    EXPECT_GT(pixelsOf(drawn, red, sf::IntRect(0, 0, 800, 300)), 0) << "the text shows above the circle";
    EXPECT_EQ(redInCircle(drawn), 0) << "the circle covers the text";
    EXPECT_EQ(box(drawn, sf::Color::Blue), sf::IntRect(380, 300, 40, 40)) << "the later sprite covers the rest";
    EXPECT_EQ(pixelsOf(drawn, sf::Color::Yellow, sf::IntRect(0, 0, 800, 600)), 0);
    // The blue sprite ends at row 339, so this pixel shows the circle itself, drawn over the text
    // and not hidden.
    EXPECT_EQ(drawn.getPixel(400, 350), sf::Color::Green);
}

TEST_F(Drawing, LayoutFollowsResizeWithoutBuildStep)
{
    ScratchDir dir;
    const std::string blue = dir.image("blue.png", 64, 32, sf::Color::Blue);
    canvas.gui.addObj(object("sprite", imageMesh(blue, 100, 50), 0.5f, 0.3f));
    canvas.gui.addObj(object("hint", textMesh("Hint", 40), 0.1f, 0.2f));
    quietUpdate();
    ASSERT_EQ(box(applied(), sf::Color::Blue), sf::IntRect(400, 180, 100, 50));

    // The events are drained so that the resize is dealt with before the size is checked and the
    // frame is drawn.
    window.setSize(sf::Vector2u(1000, 700));
    sf::Event event;
    while (window.pollEvent(event)) {
    }
    ASSERT_EQ(window.getSize(), sf::Vector2u(1000, 700));

    window.clear(sf::Color::Black);
    // No update comes between the resize and this call, and the arguments still name the old size.
    // The new layout can therefore come from nothing but the window: 0.5 * 1000 = 500 and 0.3 *
    // 700 = 210.
    canvas.apply(window, 800, 600, false);
    const sf::Image drawn = frame();
    ASSERT_EQ(drawn.getSize(), sf::Vector2u(1000, 700));

    // New positions, same sizes in pixels.
    EXPECT_EQ(box(drawn, sf::Color::Blue), sf::IntRect(500, 210, 100, 50));
    sf::Text hint = canvas.texts[0];
    // 0.1 * 1000 = 100 across and 0.2 * 700 = 140 down, raised by half of the size 40. The raise
    // stays in pixels and does not grow with the window.
    hint.setPosition(100, 140 - 20);
    const sf::Image expected = reference(hint);
    const sf::IntRect hintArea(0, 0, 500, 200); // clear of the sprite
    // The reference must have ink inside the area, or the comparison that follows would be between
    // two black rectangles.
    EXPECT_GT(count(expected, hintArea, [](sf::Color p) { return p != sf::Color::Black; }), 0);
    EXPECT_EQ(count(drawn, hintArea, [&](sf::Color p, unsigned x, unsigned y) { return p != expected.getPixel(x, y); }), 0)
        << "the hint is placed from the new size with unscaled glyphs";
}

TEST_F(Drawing, ViewIsResetToWindowPixels)
{
    ScratchDir dir;
    const std::string blue = dir.image("blue.png", 64, 32, sf::Color::Blue);
    canvas.gui.addObj(object("sprite", imageMesh(blue, 100, 50), 0.5f, 0.3f));
    quietUpdate();

    // Whatever view the previous layer left behind.
    window.setView(sf::View(sf::FloatRect(100, 100, 800, 600)));
    EXPECT_EQ(box(applied(), sf::Color::Blue), sf::IntRect(400, 180, 100, 50));
}

// -------------------------------------------------------------------- FPS

TEST(FrameCounter, RateIsFramesOverElapsedTruncated)
{
    SavedFpsCounters saved;
    struct Case {
        int32_t framesBefore;
        nanoseconds elapsed;
        int32_t fps;         // 7: unchanged
        int32_t framesAfter; // the frame being counted is included
        bool restarted;
    };
    // The frame being counted is added before the division: 59 + 1 frames in 1.02 s make 58.8,
    // stored as 58. Exactly one second already ends the measurement, while one nanosecond less
    // just counts the frame. An elapsed time of zero must not lead to a division.
    const Case cases[] = {
        {59, milliseconds(1020), 58, 0, true},
        {0, milliseconds(1000), 1, 0, true},
        {99, milliseconds(1500), 66, 0, true},
        {119, milliseconds(2500), 48, 0, true},
        {9, nanoseconds(999999999), 7, 10, false},
        {0, milliseconds(0), 7, 1, false},
    };
    // countFrame() is handed the time, so the cases are built from one fixed start and need no
    // sleeping.
    const system_clock::time_point start = system_clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.framesBefore) + " frames before, "
            + std::to_string(c.elapsed.count()) + " ns");
        // The counters are static and countFrame() changes them, so all three are set anew for
        // each case. The 7 marks a rate that was left alone, as no case computes it.
        Canvas::totalFrames = c.framesBefore;
        Canvas::fps = 7;
        Canvas::last = start;
        // The clock's tick may be coarser than a nanosecond, so the cast is spelled out. It
        // truncates, which keeps the 999999999 ns case below one second.
        const system_clock::time_point now = start + std::chrono::duration_cast<system_clock::duration>(c.elapsed);
        Canvas::countFrame(now);
        EXPECT_EQ(Canvas::fps, c.fps);
        EXPECT_EQ(Canvas::totalFrames, c.framesAfter);
        EXPECT_EQ(Canvas::last, c.restarted ? now : start);
    }
}

struct OverlayCase {
    std::string firstFont;
    int32_t fps;
};

void PrintTo(const OverlayCase& c, std::ostream* os)
{
    *os << c.firstFont << " first, " << c.fps << " per second";
}

class FpsOverlay : public Drawing, public testing::WithParamInterface<OverlayCase> {
protected:
    // The fonts are loaded before the base set-up, so that whatever it lists comes after the
    // parameter's font.
    void SetUp() override
    {
        // The overlay's font is the first listed, whichever that is.
        written([&] {
            canvas.loadFont(GetParam().firstFont);
            canvas.loadFont(arial);
            canvas.loadFont(ostrich);
        });
        Drawing::SetUp();
        // A measuring window that does not end during the case.
        Canvas::last = system_clock::now() + std::chrono::hours(1);
    }

    SavedFpsCounters savedCounters;
};

TEST_P(FpsOverlay, RedCountInTheCorner)
{
    const OverlayCase c = GetParam();
    // Drawing a frame with another number first gives the overlay an old text to hold on to. Were
    // that text kept until the next measurement, the second frame would differ from the reference.
    Canvas::fps = c.fps + 1;
    applied(true);
    Canvas::fps = c.fps; // a new value must be shown at once
    const sf::Image drawn = applied(true);

    // No position is set, so the reference lies at the window's corner, and the overlay must match
    // it pixel for pixel in font, size and colour.
    sf::Text expected("FPS: " + std::to_string(c.fps), Canvas::fonts.front().font, 18);
    expected.setFillColor(sf::Color::Red);
    EXPECT_EQ(differingPixels(drawn, reference(expected)), 0);
    EXPECT_EQ(Canvas::fps, c.fps);
}

// The names come from the index because the font strings need not fit the letters, digits and
// underscores that a test name allows.
INSTANTIATE_TEST_SUITE_P(Fonts, FpsOverlay,
    testing::Values(OverlayCase{arial, 123}, OverlayCase{ostrich, 0}),
    [](const testing::TestParamInfo<OverlayCase>& info) { return info.index == 0 ? "arial" : "ostrich"; });

TEST_F(Drawing, OverlayCountsOnlyFramesDrawnWithIt)
{
    SavedFpsCounters saved;
    const system_clock::time_point later = system_clock::now() + std::chrono::hours(1);
    // With the last measurement an hour ahead the elapsed time is negative, so no second can be
    // complete. A counted frame then raises the total from 5 to 6 but leaves the rate at 42 and
    // the start time alone.
    Canvas::last = later;
    Canvas::totalFrames = 5;
    Canvas::fps = 42;
    canvas.gui.addObj(coloured(object("circle", circleMesh(20), 0.5f, 0.5f), 0, 1, 0));
    quietUpdate();

    const sf::Image hidden = applied(false);
    EXPECT_EQ(box(hidden, sf::Color::Red), sf::IntRect());
    EXPECT_NE(box(hidden, sf::Color::Green), sf::IntRect()) << "the drawables are drawn all the same";
    EXPECT_EQ(Canvas::totalFrames, 5);

    const sf::Image shown = applied(true);
    EXPECT_NE(box(shown, sf::Color::Red), sf::IntRect());
    EXPECT_EQ(Canvas::totalFrames, 6);
    EXPECT_EQ(Canvas::fps, 42);
    EXPECT_EQ(Canvas::last, later);
}

TEST_F(Drawing, ObjectOverTheCornerHidesTheOverlay)
{
    SavedFpsCounters saved;
    Canvas::last = system_clock::now() + std::chrono::hours(1);
    Canvas::fps = 888;
    ScratchDir dir;
    const std::string white = dir.image("white.png", 4, 4, sf::Color::White);
    canvas.gui.addObj(object("cover", imageMesh(white, 120, 40)));
    quietUpdate();

    const sf::Image drawn = applied(true);
    EXPECT_EQ(box(drawn, sf::Color::White), sf::IntRect(0, 0, 120, 40));
    EXPECT_EQ(inkBox(drawn), sf::IntRect(0, 0, 120, 40));
}

TEST_F(Drawing, OverlayWithoutAnyFontIsSkipped)
{
    SavedFpsCounters saved;
    // An sf::Text points to its font without owning it, so the list may be emptied here because no
    // text has been built. The circle needs no font.
    Canvas::fonts.clear();
    canvas.gui.addObj(coloured(object("circle", circleMesh(20), 0.5f, 0.5f), 0, 1, 0));
    quietUpdate();

    const sf::Image drawn = applied(true);
    EXPECT_EQ(inkBox(drawn), sf::IntRect(400, 300, 40, 40)) << "only the circle is drawn";
}

// --------------------------------------------------- caches growing mid-step

TEST_F(Drawing, CacheGrowthDuringBuildKeepsEarlierDrawablesValid)
{
    // Each object names a file not yet cached (distinct spellings of the same
    // files are distinct keys), so both caches grow while the step is under way.
    ScratchDir dir;
    const std::string white = dir.image("white.png", 4, 4, sf::Color::White);
    // Forty objects at steps of 0.025 * 800 = 20 pixels fill the width of the window exactly, one
    // slot each.
    const int many = 40;
    std::string fontPath = arial;
    std::string imagePath = white;
    std::vector<std::string> fontPaths, imagePaths;
    for (int i = 0; i < many; ++i) {
        // Every round lengthens the path by a step that leads nowhere: "./a", then "././a" for the
        // font, and "dir/./a", then "dir/././a" for the image. The file stays the same but the key
        // is new.
        fontPath = "./" + fontPath;
        imagePath = dir.path + "/." + imagePath.substr(dir.path.size());
        fontPaths.push_back(fontPath);
        imagePaths.push_back(imagePath);
        const float x = 0.025f * static_cast<float>(i);
        canvas.gui.addObj(object("t", textMesh("H", 12, fontPath), x, 0.25f));
        canvas.gui.addObj(object("i", imageMesh(imagePath, 10, 10), x, 0.75f));
    }
    quietUpdate();

    ASSERT_EQ(canvas.texts.size(), static_cast<size_t>(many));
    ASSERT_EQ(canvas.sprites.size(), static_cast<size_t>(many));
    for (int i = 0; i < many; ++i) {
        SCOPED_TRACE("object " + std::to_string(i));
        const Font* font = fontEntry(fontPaths[static_cast<size_t>(i)]);
        const Texture2d* texture = textureEntry(canvas, imagePaths[static_cast<size_t>(i)]);
        ASSERT_NE(font, nullptr);
        ASSERT_NE(texture, nullptr);
        // Texts and sprites hold bare pointers into the caches. A cache that moved its entries
        // while growing would leave the earlier ones pointing at freed memory, so each address is
        // compared with where the entry is now.
        EXPECT_EQ(canvas.texts[static_cast<size_t>(i)].getFont(), &font->font);
        EXPECT_EQ(canvas.sprites[static_cast<size_t>(i)].getTexture(), &texture->texture);
    }

    // Every one of them still draws.
    const sf::Image drawn = applied();
    for (int i = 0; i < many; ++i) {
        SCOPED_TRACE("object " + std::to_string(i));
        const int left = 20 * i;
        // The sprite's top is 0.75 * 600 = 450, and a full 10 x 10 square is 100 pixels. The
        // letter's top is at 150 - 6 = 144, inside rows 130 to 159, and the area is one slot wide
        // so that a neighbour cannot stand in for a missing letter.
        EXPECT_EQ(pixelsOf(drawn, sf::Color::White, sf::IntRect(left, 450, 10, 10)), 100);
        EXPECT_GT(count(drawn, sf::IntRect(left, 130, 20, 30), [](sf::Color p) { return p.r > 0; }), 0);
    }
}

} // namespace
} // namespace canvas2d_fixture
