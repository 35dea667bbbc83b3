/*
 * Turns captures and console text into facts the tests can assert, and drives one game process
 * through its window. The colour predicates classify single pixels for find() and count(), while
 * the text helpers split output into whole lines. In GameRun, SetUp() must succeed before x() is
 * used, and launch() fills game_, window_ and where_, which the later pointer, capture and exit
 * calls rely on. Its waits poll fresh captures or output until a condition holds or a limit
 * passes.
 */
#include "tests/e2e/game_run.h"

#include <cstring>
#include <sstream>

namespace e2e {

// ---------------------------------------------------------------------------
// Pixels

int spread(sf::Color c)
{
    // The channels are bytes, but the subtraction is done in int: (200, 190, 185) gives 15, and
    // any pure grey gives 0.
    return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
}

int brightest(sf::Color c)
{
    return std::max({c.r, c.g, c.b});
}

bool isWhite(sf::Color c)
{
    return std::min({c.r, c.g, c.b}) >= 220 && spread(c) <= 20;
}

bool isLitGrey(sf::Color c)
{
    return brightest(c) >= 60 && spread(c) <= 20;
}

bool isFpsRed(sf::Color c)
{
    return c.r >= 150 && c.g <= 80 && c.b <= 80;
}

bool isLogoBlue(sf::Color c)
{
    // The margins over red and green keep greys out: (10, 16, 26) just passes, while (26, 26, 26)
    // fails.
    return c.b >= 25 && c.b >= c.r + 15 && c.b >= c.g + 10;
}

bool isLogoGreen(sf::Color c)
{
    return c.g >= 25 && c.g >= c.r + 15 && c.g >= c.b + 15;
}

bool isSphereBlue(sf::Color c)
{
    return c.b >= 90 && c.r <= 60 && c.g <= 60;
}

bool isNeutralShade(sf::Color c)
{
    return brightest(c) >= 15 && spread(c) <= 6;
}

bool isReddish(sf::Color c)
{
    return spread(c) >= 25 && c.r >= c.g && c.r >= c.b;
}

bool isGreenish(sf::Color c)
{
    // Green must strictly beat red, so a tie such as (200, 200, 0) counts as reddish and no pixel
    // is both.
    return spread(c) >= 25 && c.g > c.r && c.g >= c.b;
}

bool isNotBlack(sf::Color c)
{
    return brightest(c) > 8;
}

// ---------------------------------------------------------------------------
// Console output

std::vector<std::string> lines(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> result;
    // A final newline adds no empty entry, but blank lines inside are kept: "a\n\nb\n" gives "a",
    // "" and "b".
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

int countLines(const std::string& text, const std::string& wanted)
{
    const std::vector<std::string> all = lines(text);
    return static_cast<int>(std::count(all.begin(), all.end(), wanted));
}

std::vector<std::string> gameErrors(const std::string& text)
{
    std::vector<std::string> result = lines(text);
    result.erase(std::remove_if(result.begin(), result.end(),
                     [](const std::string& line) { return line.rfind("Game time fell behind real time: ", 0) == 0; }),
        result.end());
    return result;
}

// ---------------------------------------------------------------------------
// Waiting

bool samePicture(const sf::Image& a, const sf::Image& b)
{
    // Must come first: memcmp below reads as many bytes from b as a holds.
    if (a.getSize() != b.getSize())
        return false;
    const std::size_t bytes = std::size_t{a.getSize().x} * a.getSize().y * 4;
    return bytes == 0 || std::memcmp(a.getPixelsPtr(), b.getPixelsPtr(), bytes) == 0;
}

// ---------------------------------------------------------------------------
// One run of the game under a private X server

GameRun::GameRun(int screenWidth, int screenHeight) : server_(screenWidth, screenHeight) {}

void GameRun::SetUp()
{
    ASSERT_TRUE(server_.ok()) << "could not start Xvfb";
    display_ = std::make_unique<xdriver::Display>();
    // xdriver::Display keeps X errors from ending the process: the game's
    // window vanishes under our feet when it exits.
    ASSERT_TRUE(display_->ok()) << "could not connect to " << server_.name();
}

void GameRun::launch(std::vector<std::string> wrapper, const std::string& program)
{
    wrapper.push_back(program);
    // Taken before the process exists, so elapsed times include all of its start-up and lower
    // bounds on them hold.
    started_ = Clock::now();
    game_ = std::make_unique<xdriver::Process>(wrapper, dir_.path());
    window_ = x().findWindow(kTitle, kWindowTimeout, game_->pid());
    ASSERT_NE(window_, 0ul) << "no window titled \"" << kTitle << "\" appeared\n" << report();
    where_ = x().geometry(window_);
    x().focus(window_);
    pointAt(10, 10);
    // Until the first frame the window holds whatever the server had there:
    // wait for the intro's black along the bottom edge, where nothing of the
    // intro is ever drawn.
    const Rect bottom{0, where_.height - 40, where_.width, 30};
    // The capture holds only the strip, so counting starts at (0, 0) rather than at the strip's
    // place in the window.
    const bool drawn = waitFor(kWindowTimeout, [&] { return shot(bottom); }, [&](const sf::Image& picture) {
        return count(picture, {0, 0, bottom.width, bottom.height}, isNotBlack) == 0;
    }, 20ms);
    ASSERT_TRUE(drawn) << "the game drew no frame\n" << report();
}

void GameRun::pointAt(int windowX, int windowY)
{
    // Uses the position launch() stored, so window (10, 10) is offset by where the window stood
    // then.
    x().movePointer(where_.x + windowX, where_.y + windowY);
    x().flush();
}

sf::Image GameRun::shot()
{
    return x().capture(window_);
}

sf::Image GameRun::shot(Rect r)
{
    return x().capture(window_, r.x, r.y, r.width, r.height);
}

sf::Image GameRun::nextPicture(const sf::Image& previous, int count, std::chrono::milliseconds timeout)
{
    sf::Image picture = previous;
    for (int i = 0; i < count; ++i) {
        const sf::Image last = picture;
        // Each round compares with the capture just before it, not with `previous`, and gets the
        // full timeout anew.
        picture = screenshotWhen([&](const sf::Image& now) { return !samePicture(now, last); }, timeout);
        // On timeout screenshotWhen() returns its last, unchanged capture, so that case needs its
        // own test beside the empty one.
        if (picture.getSize().x == 0 || samePicture(picture, last))
            return {};
    }
    return picture;
}

bool GameRun::waitForLine(const std::string& line, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return countLines(game_->stdoutText(), line) > 0; }, timeout, 50ms);
}

int GameRun::waitForExit()
{
    return game_->wait(kExitTimeout);
}

void GameRun::closeAndExpectExitZero()
{
    x().requestClose(window_);
    EXPECT_EQ(waitForExit(), 0) << report();
}

void GameRun::expectCleanStandardError()
{
    EXPECT_TRUE(gameErrors(game_->stderrText()).empty()) << report();
}

std::string GameRun::report()
{
    // launch() may not have created the process yet.
    if (!game_)
        return {};
    return "stdout:\n" + game_->stdoutText().substr(0, 2000) + "\nstderr:\n" + game_->stderrText().substr(0, 2000);
}

} // namespace e2e
