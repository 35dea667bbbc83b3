// What the whole-program tests share: reading the game's pixels and console
// output, and one run of the built game under an X server of its own.
#pragma once

#include "tools/xdriver.h"

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Image.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline constexpr const char* kTitle = "Brasslark - V0.0";

// Generous limits: CI machines are slow and shared. The intro alone lasts at
// least 601 x 16 ms.
inline constexpr auto kWindowTimeout = 45s;
inline constexpr auto kSceneTimeout = 100s;
inline constexpr auto kViewTimeout = 25s;
inline constexpr auto kExitTimeout = 30s;

// ---------------------------------------------------------------------------
// Pixels

struct Rect {
    int x, y, width, height;
};

int spread(sf::Color c);
int brightest(sf::Color c);
bool isWhite(sf::Color c);
// Any visible shade of the intro's title, which fades between black and white.
bool isLitGrey(sf::Color c);
bool isFpsRed(sf::Color c);
// The logos' backgrounds (blue, green) are recognisable down to about 40 % alpha.
bool isLogoBlue(sf::Color c);
bool isLogoGreen(sf::Color c);
bool isSphereBlue(sf::Color c);
// Grey surfaces, lit: the dark slab.
bool isNeutralShade(sf::Color c);
bool isReddish(sf::Color c);
bool isGreenish(sf::Color c);
bool isNotBlack(sf::Color c);

// The pixels of one kind inside a rectangle: how many, and where.
struct Blob {
    int count = 0;
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    long long sumX = 0;

    int width() const { return count ? right - left + 1 : 0; }
    int height() const { return count ? bottom - top + 1 : 0; }
    double centreX() const { return count ? (left + right) / 2.0 : -1.0; }
    double meanX() const { return count ? static_cast<double>(sumX) / count : -1.0; }
};

template <typename Predicate>
Blob find(const sf::Image& image, Rect area, Predicate is)
{
    Blob blob;
    const int width = static_cast<int>(image.getSize().x);
    const int height = static_cast<int>(image.getSize().y);
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, height); ++y)
        for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, width); ++x) {
            if (!is(image.getPixel(static_cast<unsigned>(x), static_cast<unsigned>(y))))
                continue;
            ++blob.count;
            blob.left = std::min(blob.left, x);
            blob.right = std::max(blob.right, x);
            blob.top = std::min(blob.top, y);
            blob.bottom = std::max(blob.bottom, y);
            blob.sumX += x;
        }
    return blob;
}

template <typename Predicate>
int count(const sf::Image& image, Rect area, Predicate is)
{
    return find(image, area, is).count;
}

// Where the intro draws in its 800 x 600 window: the title's lower part
// (the title is centred at half height, its glyph tops at 264), below the
// first logo so that it can be watched at any stage, and the logos with a
// margin: 300 x 120 at 30 % and 300 x 90 at 70 % of the height.
inline constexpr Rect kTitleFoot{100, 302, 600, 58};
inline constexpr Rect kLogo1Area{200, 150, 400, 180};
inline constexpr Rect kLogo2Area{200, 390, 400, 150};
inline constexpr Rect kFpsCorner{0, 0, 120, 30};

// The walk scene's hint stands at 10 % of the window's width and height,
// its glyph tops half its size (20) above.
inline constexpr Rect hintArea(int width, int height)
{
    return {width / 10 - 30, height / 10 - 30, 300, 60};
}

// Below the 2D texts: the 3D layer.
inline constexpr Rect sceneArea(int width, int height)
{
    return {0, height / 6, width, height - height / 6};
}

// ---------------------------------------------------------------------------
// Console output

std::vector<std::string> lines(const std::string& text);
// How many lines are exactly `wanted`.
int countLines(const std::string& text, const std::string& wanted);
// Standard error without the engine's report of game time dropped to keep
// up with real time: how slow a frame gets depends on what else the machine
// is doing. Everything else a program writes there counts.
std::vector<std::string> gameErrors(const std::string& text);

// ---------------------------------------------------------------------------
// Waiting

// On a machine busy with other work a program may take seconds for what
// takes it milliseconds alone, so nothing here waits for a fixed time: each
// wait is for something the program does (a picture, a line, its exit),
// with a limit far beyond what it needs. Polls `condition` until it holds
// (true) or `timeout` has passed (false); asked at least once.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout, std::chrono::milliseconds poll = 20ms)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (Clock::now() >= deadline)
            return false;
        xdriver::sleepFor(poll);
    }
}

// Whether two captures hold the same pixels.
bool samePicture(const sf::Image& a, const sf::Image& b);

// ---------------------------------------------------------------------------
// One run of the game under a private X server

class GameRun : public ::testing::Test {
protected:
    explicit GameRun(int screenWidth = 1280, int screenHeight = 1024);

    void SetUp() override;

    xdriver::Display& x() { return *display_; }

    // Starts the game (behind `wrapper`, if any; `program` instead of the
    // built game, if given) in the test's directory, waits for its window and
    // its first frame, gives it the keyboard and rests the pointer at window
    // (10, 10) (without a window manager, focus follows the pointer).
    void launch(std::vector<std::string> wrapper = {}, const std::string& program = BRASSLARK_GAME);

    void pointAt(int windowX, int windowY);

    // Turns the camera towards the objects. The pointer rested at window
    // (10, 10) when the walk scene began; one degree per pixel from yaw 30 and
    // pitch 60, (+150, +310) gives yaw 180 and pitch 370 = 10: the cube, the
    // slab and the sphere seen from a little above.
    void lookAtObjects() { pointAt(10 + 150, 10 + 310); }

    sf::Image shot();
    sf::Image shot(Rect r);

    // How many pixels of one kind a rectangle of the window holds now.
    template <typename Predicate>
    int countOnScreen(Rect r, Predicate is)
    {
        return count(shot(r), {0, 0, r.width, r.height}, is);
    }

    // Captures until `done` holds; false on a timeout or when the window is gone.
    template <typename Capture, typename Done>
    bool waitFor(std::chrono::milliseconds timeout, Capture capture, Done done, std::chrono::milliseconds pause = 50ms)
    {
        bool gone = false;
        const bool held = waitUntil([&] {
            const sf::Image picture = capture();
            gone = picture.getSize().x == 0;
            return gone || done(picture);
        }, timeout, pause);
        return held && !gone;
    }

    template <typename Done>
    bool waitForPicture(std::chrono::milliseconds timeout, Done done, std::chrono::milliseconds pause = 50ms)
    {
        return waitFor(timeout, [this] { return shot(); }, done, pause);
    }

    // Captures the window until `wanted` holds of the picture or `timeout`
    // has passed, and returns the last capture either way (an empty one once
    // the window is gone): the test's own checks of it then say what was seen.
    template <typename Wanted>
    sf::Image screenshotWhen(Wanted wanted, std::chrono::milliseconds timeout = kViewTimeout)
    {
        sf::Image picture;
        waitUntil([&] {
            picture = shot();
            return picture.getSize().x == 0 || wanted(static_cast<const sf::Image&>(picture));
        }, timeout);
        return picture;
    }

    // For a program whose pictures keep moving: a frame drawn since
    // `previous`, the `count`th capture in a row that differs from the one
    // before it. Empty when the window went away or no new frame came
    // within `timeout` of the last.
    sf::Image nextPicture(const sf::Image& previous, int count = 1, std::chrono::milliseconds timeout = kViewTimeout);

    // Waits until the program has written `line`, whole, on standard output.
    bool waitForLine(const std::string& line, std::chrono::milliseconds timeout = kViewTimeout);

    int waitForExit();
    void closeAndExpectExitZero();
    void expectCleanStandardError();

    // The start of the game's output, for failure messages.
    std::string report();

    xdriver::Server server_;
    xdriver::GameDir dir_{BRASSLARK_SOURCE_DIR};
    std::unique_ptr<xdriver::Display> display_;
    std::unique_ptr<xdriver::Process> game_;
    unsigned long window_ = 0;
    xdriver::Display::Geometry where_;
    // Just before the game's process was started: what "no earlier than"
    // bounds are measured from.
    Clock::time_point started_;
};

} // namespace e2e
