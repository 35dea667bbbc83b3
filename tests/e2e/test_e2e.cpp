// Whole-program tests: the built game runs in a temporary directory under an
// X server of its own, is played with real (XTest) keys and pointer motion,
// and is judged by what its window actually shows and by what it prints.
//
// Steps may run slower than 16 ms on a loaded machine but never faster, so
// timing is only ever used as a lower bound; stages are recognised from the
// pixels themselves.
#include "tools/xdriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Last: Xlib's macros must not leak into the headers above.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kTitle = "Brasslark - V0.0";
// config.txt as the game writes it when it starts without one.
const std::string kDefaultConfig = "800\n600\n0\n1\n10\n";

// Generous limits: CI machines are slow and shared. The intro alone lasts at
// least 601 x 16 ms.
constexpr auto kWindowTimeout = 30s;
constexpr auto kSceneTimeout = 100s;
constexpr auto kViewTimeout = 20s;
constexpr auto kExitTimeout = 30s;

// The window closes under our feet in several tests; a request that races
// with it must not end the test process (Xlib's default handler exits).
int ignoreXError(::Display*, XErrorEvent*)
{
    return 0;
}

// ---------------------------------------------------------------------------
// Pixels

struct Rect {
    int x, y, width, height;
};

int spread(sf::Color c)
{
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

// Any visible shade of the title, which fades between black and white.
bool isLitGrey(sf::Color c)
{
    return brightest(c) >= 60 && spread(c) <= 20;
}

bool isFpsRed(sf::Color c)
{
    return c.r >= 150 && c.g <= 80 && c.b <= 80;
}

// The logos' backgrounds (blue, green) are recognisable down to about 40 % alpha.
bool isLogoBlue(sf::Color c)
{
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
    return spread(c) >= 25 && c.g > c.r && c.g >= c.b;
}

bool isNotBlack(sf::Color c)
{
    return brightest(c) > 8;
}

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

// Where things stand in the 800 x 600 window.
const Rect kFpsCorner{0, 0, 120, 30};
const Rect kBelowFpsCorner{0, 30, 800, 570};
const Rect kHintArea{40, 30, 300, 60};
// The title, centred at half height (its glyph tops at 264).
const Rect kTitleArea{100, 230, 600, 130};
// The title's lower part, below the first logo, so that it can be watched at any stage.
const Rect kTitleFoot{100, 302, 600, 58};
// The logos with a margin: 300 x 120 at 30 % and 300 x 90 at 70 % of the height.
const Rect kLogo1Area{200, 150, 400, 180};
const Rect kLogo2Area{200, 390, 400, 150};
// Everything below the 2D texts: the 3D layer.
const Rect kSceneArea{0, 100, 800, 500};

bool showsHint(const sf::Image& shot)
{
    return find(shot, kHintArea, isWhite).count >= 40;
}

// ---------------------------------------------------------------------------
// Text output

int countLines(const std::string& text, const std::string& wanted)
{
    std::istringstream in(text);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        count += line == wanted;
    return count;
}

std::vector<std::string> lines(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// Standard error without the window library's own remarks: SFML reports
// there that the X server offers no vertical sync whenever a window opens.
std::vector<std::string> gameErrors(const std::string& text)
{
    std::vector<std::string> result = lines(text);
    result.erase(std::remove(result.begin(), result.end(), "Setting vertical sync not supported"), result.end());
    return result;
}

// ---------------------------------------------------------------------------
// One run of the game under a private X server

class Game : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.ok()) << "could not start Xvfb";
        display_ = std::make_unique<xdriver::Display>();
        ASSERT_TRUE(display_->ok()) << "could not connect to " << server_.name();
        XSetErrorHandler(ignoreXError);
    }

    xdriver::Display& x() { return *display_; }

    // Starts the game in the test's directory and waits for its window.
    void launch()
    {
        launched_ = Clock::now();
        game_ = std::make_unique<xdriver::Process>(BRASSLARK_GAME, dir_.path());
        window_ = x().findWindow(kTitle, kWindowTimeout, game_->pid());
        ASSERT_NE(window_, 0ul) << "no window titled \"" << kTitle << "\" appeared\n" << game_->stderrText();
        where_ = x().geometry(window_);
    }

    double secondsSinceLaunch() const { return std::chrono::duration<double>(Clock::now() - launched_).count(); }

    // Moves the pointer to a point of the window; it also keeps the keyboard
    // focus there, since without a window manager focus follows the pointer.
    void pointAt(int windowX, int windowY)
    {
        x().movePointer(where_.x + windowX, where_.y + windowY);
        x().flush();
    }

    sf::Image shot() { return x().capture(window_); }

    // Captures until `done` holds for a picture; false on a timeout or when
    // the window is gone.
    template <typename Done>
    bool waitForPicture(std::chrono::milliseconds timeout, Done done, std::chrono::milliseconds pause = 100ms)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            const sf::Image picture = shot();
            if (picture.getSize().x == 0)
                return false;
            if (done(picture))
                return true;
            xdriver::sleepFor(pause);
        }
        return false;
    }

    // Lets the intro run out, with the pointer resting at window (10, 10).
    void playIntro()
    {
        pointAt(10, 10);
        ASSERT_TRUE(waitForPicture(kSceneTimeout, showsHint, 250ms)) << "the walk scene never showed its hint";
    }

    int waitForExit() { return game_->wait(kExitTimeout); }

    std::string report() { return "stdout:\n" + game_->stdoutText().substr(0, 2000) + "\nstderr:\n" + game_->stderrText().substr(0, 2000); }

    xdriver::Server server_;
    xdriver::GameDir dir_{BRASSLARK_SOURCE_DIR};
    std::unique_ptr<xdriver::Display> display_;
    std::unique_ptr<xdriver::Process> game_;
    unsigned long window_ = 0;
    xdriver::Display::Geometry where_;
    Clock::time_point launched_;
};

// What the walk scene's 3D layer shows.
struct View {
    Blob sphere;      // the blue ball
    Blob shade;       // grey surfaces: the slab
    Blob warm, green; // the checker's cells on the cube

    explicit View(const sf::Image& shot)
        : sphere(find(shot, kSceneArea, isSphereBlue)),
          shade(find(shot, kSceneArea, isNeutralShade)),
          warm(find(shot, kSceneArea, isReddish)),
          green(find(shot, kSceneArea, isGreenish))
    {
    }

    bool showsSphere() const { return sphere.count >= 1000; }
    bool showsSlab() const { return shade.count >= 20000; }
    bool showsTexturedCube() const { return warm.count >= 150 && green.count >= 150; }
};

// ---------------------------------------------------------------------------
// Start-up and shut-down

TEST_F(Game, FirstStartWritesDefaultSettingsOpensTheWindowAndClosesOnRequest)
{
    ASSERT_FALSE(std::filesystem::exists(dir_.file("config.txt")));
    ASSERT_NO_FATAL_FAILURE(launch());

    EXPECT_EQ(dir_.read("config.txt"), kDefaultConfig);
    EXPECT_EQ(x().title(window_), kTitle);
    EXPECT_EQ(where_.width, 800);
    EXPECT_EQ(where_.height, 600);

    x().requestClose(window_);
    EXPECT_EQ(waitForExit(), 0) << report();
    EXPECT_EQ(dir_.read("config.txt"), kDefaultConfig);
    EXPECT_TRUE(gameErrors(game_->stderrText()).empty()) << report();
}

TEST_F(Game, CloseRequestDuringTheIntroEndsTheProgramWithoutTheWalkScene)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    pointAt(10, 10);
    ASSERT_TRUE(waitForPicture(kSceneTimeout, [](const sf::Image& shot) { return find(shot, kTitleFoot, isLitGrey).count > 50; }, 20ms))
        << "the intro's title never showed";
    x().requestClose(window_);

    // Watch every frame until the window is gone. The intro stops at its next
    // check, long before the title turns white, and the walk scene ends at
    // its first check, before drawing anything.
    int introFrames = 0, walkFrames = 0;
    const auto deadline = Clock::now() + kExitTimeout;
    while (game_->running() && Clock::now() < deadline) {
        const sf::Image picture = shot();
        if (picture.getSize().x == 0)
            break;
        introFrames += find(picture, kTitleFoot, isWhite).count > 0 || find(picture, kLogo1Area, isLogoBlue).count > 0;
        walkFrames += showsHint(picture);
        xdriver::sleepFor(10ms);
    }
    EXPECT_EQ(introFrames, 0) << "the intro went on after the close request";
    EXPECT_EQ(walkFrames, 0) << "the walk scene showed after the close request";
    EXPECT_EQ(waitForExit(), 0) << report();

    // The walk scene still ran its set-up, which moves the pointer to the
    // middle of the window's size in desktop coordinates, and ended at its first check.
    int rootX = 0, rootY = 0;
    x().pointerPosition(rootX, rootY);
    EXPECT_EQ(rootX, 400);
    EXPECT_EQ(rootY, 300);
}

// Window sizes from config.txt. Sizes the window system cannot make open the
// window at 800 x 600 with one line on standard error, and the file stays as
// it was.
struct SizeCase {
    const char* name;
    const char* config;
    int width, height;
    const char* warning; // text the one warning line names; null when none is due
};

void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class WindowSize : public Game, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(WindowSize, OpensAUsableWindowAndKeepsTheFile)
{
    const SizeCase& c = GetParam();
    dir_.write("config.txt", c.config);
    ASSERT_NO_FATAL_FAILURE(launch());

    EXPECT_EQ(where_.width, c.width);
    EXPECT_EQ(where_.height, c.height);
    EXPECT_EQ(x().title(window_), kTitle);
    x().requestClose(window_);
    EXPECT_EQ(waitForExit(), 0) << report();

    EXPECT_EQ(dir_.read("config.txt"), c.config);
    const std::vector<std::string> errors = gameErrors(game_->stderrText());
    if (!c.warning) {
        EXPECT_TRUE(errors.empty()) << report();
        return;
    }
    ASSERT_EQ(errors.size(), 1u) << report();
    EXPECT_NE(errors[0].find(c.warning), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("800"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("600"), std::string::npos) << errors[0];
}

INSTANTIATE_TEST_SUITE_P(Game, WindowSize,
    ::testing::Values(
        // Letters read as width 0, which X refuses outright.
        SizeCase{"Letters", "abc", 800, 600, "0"},
        SizeCase{"NegativeWidth", "-5\n600\n", 800, 600, "-5"},
        SizeCase{"ZeroHeight", "640 0", 800, 600, "640"},
        SizeCase{"Huge", "100000\n100000\n", 800, 600, "100000"},
        SizeCase{"Custom", "1024\n768\n", 1024, 768, nullptr},
        // Full screen takes the desktop's size: the test server's 1280 x 1024.
        SizeCase{"FullScreen", "1024\n768\n1\n0\n10\n", 1280, 1024, nullptr}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The intro, frame by frame

struct IntroFrame {
    double seconds = 0;  // since launch
    int titleFoot = 0;   // lit pixels of the title's lower part
    int titleWhite = 0;  // white pixels there
    Blob title;          // the lit title, when no logo shares its area
    Blob logo1, logo2;
};

TEST_F(Game, IntroFadesTheCreditAndTheNameThenShowsBothLogos)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    pointAt(10, 10);

    std::vector<IntroFrame> frames;
    double walkSeconds = -1;
    const auto deadline = Clock::now() + kSceneTimeout;
    while (Clock::now() < deadline) {
        const sf::Image picture = shot();
        ASSERT_NE(picture.getSize().x, 0u) << "the window went away during the intro\n" << report();
        IntroFrame f;
        f.seconds = secondsSinceLaunch();
        if (showsHint(picture)) {
            walkSeconds = f.seconds;
            break;
        }
        f.titleFoot = find(picture, kTitleFoot, isLitGrey).count;
        f.titleWhite = find(picture, kTitleFoot, isWhite).count;
        f.logo1 = find(picture, kLogo1Area, isLogoBlue);
        f.logo2 = find(picture, kLogo2Area, isLogoGreen);
        if (f.logo1.count == 0)
            f.title = find(picture, kTitleArea, isLitGrey);
        frames.push_back(f);
        xdriver::sleepFor(10ms);
    }
    ASSERT_GT(walkSeconds, 0) << "the intro never ended\n" << report();
    // 601 steps of at least 16 ms each.
    EXPECT_GE(walkSeconds, 9.5);

    // The title's appearances before the logos: runs of frames with the title
    // lit, separated by frames where it is black.
    std::size_t firstLogo = frames.size();
    for (std::size_t i = 0; i < frames.size() && firstLogo == frames.size(); ++i)
        if (frames[i].logo1.count > 0 || frames[i].logo2.count > 0)
            firstLogo = i;
    ASSERT_LT(firstLogo, frames.size()) << "the logos never showed at 30 % and 70 % of the height";

    struct Appearance {
        std::size_t brightest = 0;
        int white = 0;
    };
    std::vector<Appearance> appearances;
    bool lit = false;
    std::size_t lastLit = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const IntroFrame& f = frames[i];
        if (f.titleFoot > 50) {
            if (!lit)
                appearances.push_back({i, -1});
            lit = true;
            lastLit = i;
            Appearance& a = appearances.back();
            if (f.titleWhite > a.white)
                a = {i, f.titleWhite};
        } else if (f.titleFoot == 0) {
            lit = false;
        }
    }
    ASSERT_EQ(appearances.size(), 2u) << "the credit line and the name should each fade in and out once";
    EXPECT_LT(lastLit, firstLogo) << "the logos started before the title had faded out";

    for (const Appearance& a : appearances) {
        const IntroFrame& f = frames[a.brightest];
        SCOPED_TRACE(testing::Message() << "title at " << f.seconds << " s");
        EXPECT_GT(a.white, 100) << "the title never reached white";
        EXPECT_NEAR(f.title.centreX(), 400.0, 8.0);
        EXPECT_LT(f.title.top, 290);
        EXPECT_GT(f.title.bottom, 290);
        EXPECT_GE(f.title.top, 240);
    }
    // Full white needs about 100 steps of 16 ms.
    for (const IntroFrame& f : frames)
        if (f.titleWhite > 0) {
            EXPECT_GE(f.seconds, 1.3) << "the title was white too early";
            break;
        }
    // The swap from the credit line to the product name shows as another width.
    EXPECT_GT(std::abs(frames[appearances[0].brightest].title.width() - frames[appearances[1].brightest].title.width()), 20);

    // No logo before step 400: neither while the title is still to be seen,
    // nor earlier than 400 steps of 16 ms could have passed.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const IntroFrame& f = frames[i];
        if ((i <= lastLit || f.seconds < 6.2) && f.logo1.count + f.logo2.count > 0) {
            ADD_FAILURE() << "logo pixels at " << f.seconds << " s, before step 400";
            break;
        }
    }

    // The logos at their strongest (around step 500): both at once, centred,
    // 300 x 120 from 30 % and 300 x 90 from 70 % of the height.
    const IntroFrame* best = &frames[firstLogo];
    for (const IntroFrame& f : frames)
        if (f.logo1.count + f.logo2.count > best->logo1.count + best->logo2.count)
            best = &f;
    SCOPED_TRACE(testing::Message() << "logos at " << best->seconds << " s");
    EXPECT_GE(best->logo1.count, 300 * 120 * 6 / 10);
    EXPECT_GE(best->logo2.count, 300 * 90 * 6 / 10);
    EXPECT_NEAR(best->logo1.left, 250, 3);
    EXPECT_NEAR(best->logo1.width(), 300, 4);
    EXPECT_NEAR(best->logo1.top, 180, 3);
    EXPECT_NEAR(best->logo1.height(), 120, 4);
    EXPECT_NEAR(best->logo2.left, 250, 3);
    EXPECT_NEAR(best->logo2.width(), 300, 4);
    EXPECT_NEAR(best->logo2.top, 420, 3);
    EXPECT_NEAR(best->logo2.height(), 90, 4);

    x().requestClose(window_);
    EXPECT_EQ(waitForExit(), 0) << report();
}

// ---------------------------------------------------------------------------
// The walk scene, played

TEST_F(Game, WalkSceneTurnsWithThePointerMovesWithWAndEndsOnEscape)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(playIntro());

    const sf::Image start = shot();
    // The hint at (10 %, 10 %) = (80, 60), left-aligned, the tops of its
    // glyphs half its size (20) above: from (80, 50) on.
    const Blob hint = find(start, kHintArea, isWhite);
    EXPECT_NEAR(hint.left, 82, 3);
    EXPECT_NEAR(hint.top, 51, 4);
    EXPECT_GT(hint.width(), 80);
    EXPECT_GE(find(start, kFpsCorner, isFpsRed).count, 30) << "no red FPS text in the corner";
    // The camera starts looking away from the objects.
    EXPECT_EQ(find(start, kSceneArea, isNotBlack).count, 0);

    // Set-up moved the pointer from (10, 10) to the middle of the window's size
    // in desktop coordinates, and the first step turned by that jump: the
    // turn now follows the pointer from where it rested, one degree per pixel,
    // from yaw 30 and pitch 60. (+150, +310) gives yaw 180 and pitch 370 = 10:
    // looking at the objects from a little above.
    pointAt(10 + 150, 10 + 310);
    ASSERT_TRUE(waitForPicture(kViewTimeout, [](const sf::Image& shot) {
        const View view(shot);
        return view.showsSphere() && view.showsSlab() && view.showsTexturedCube();
    })) << "the cube, the slab and the sphere did not come into view";

    const View before(shot());
    // Facing +z, the world's +x is on the left: the sphere left of the cube.
    EXPECT_LT(before.sphere.meanX(), (before.warm.meanX() + before.green.meanX()) / 2);

    // Nothing but the cube moves while no key is held.
    xdriver::sleepFor(300ms);
    const View still(shot());
    EXPECT_NEAR(still.sphere.count, before.sphere.count, before.sphere.count / 50 + 20);

    // Walking forward brings the sphere closer.
    x().keyDown("w");
    const bool closer = waitForPicture(kViewTimeout, [&](const sf::Image& shot) {
        return View(shot).sphere.count >= before.sphere.count * 5 / 4;
    }, 20ms);
    x().keyUp("w");
    x().flush();
    EXPECT_TRUE(closer) << "holding W did not move the camera towards the objects";

    x().tapKey("Escape");
    EXPECT_EQ(waitForExit(), 0) << report();
    EXPECT_TRUE(gameErrors(game_->stderrText()).empty()) << report();
}

// ---------------------------------------------------------------------------
// Missing files

TEST_F(Game, RunsThroughBothScenesWithoutFontsAndImages)
{
    std::filesystem::remove_all(dir_.file("fonts"));
    std::filesystem::remove_all(dir_.file("assets/images"));
    ASSERT_NO_FATAL_FAILURE(launch());
    pointAt(10, 10);

    // Nothing of the intro can be drawn (a text without a font leaves at most a
    // dot at its start, so the FPS corner is left out): every frame is black
    // until the walk scene's set-up moves the pointer.
    int rootX = 0, rootY = 0;
    const auto deadline = Clock::now() + kSceneTimeout;
    for (int frames = 0; Clock::now() < deadline; ++frames) {
        const sf::Image picture = shot();
        ASSERT_NE(picture.getSize().x, 0u) << "the window went away\n" << report();
        x().pointerPosition(rootX, rootY);
        if (rootX == 400 && rootY == 300)
            break;
        // Taken before the pointer moved, so still the intro.
        if (frames % 10 == 0) {
            EXPECT_EQ(find(picture, kBelowFpsCorner, isNotBlack).count, 0) << "something drawn at " << secondsSinceLaunch() << " s";
        }
        xdriver::sleepFor(50ms);
    }
    ASSERT_EQ(rootX, 400) << "the walk scene never started\n" << report();
    ASSERT_EQ(rootY, 300);

    pointAt(10 + 150, 10 + 310);
    EXPECT_TRUE(waitForPicture(kViewTimeout, [](const sf::Image& shot) {
        const View view(shot);
        return view.showsSphere() && view.showsSlab();
    })) << "the slab and the sphere did not come into view";

    x().tapKey("Escape");
    ASSERT_EQ(waitForExit(), 0) << report();

    // The start-up font load fails once and leaves its entry, which the hint
    // then uses without a word; the title's font and the logos are tried again
    // on each of the intro's 601 steps (the logos once more when preloaded).
    const std::string out = game_->stdoutText();
    const std::string err = game_->stderrText();
    EXPECT_EQ(countLines(out, "loading fonts/arial.ttf."), 1);
    EXPECT_EQ(countLines(err, "ERROR"), 1);
    EXPECT_EQ(countLines(out, "loading font fonts/arial.ttf."), 0);
    EXPECT_EQ(countLines(out, "loading font fonts/OstrichSans-Medium.otf."), 601);
    EXPECT_EQ(countLines(err, "ERROR: Failed to load font fonts/OstrichSans-Medium.otf"), 601);
    for (const char* logo : {"assets/images/open_gl.png", "assets/images/sfml.png"}) {
        EXPECT_EQ(countLines(out, std::string("loading texture ") + logo + "."), 602) << logo;
        EXPECT_EQ(countLines(err, std::string("ERROR: Failed to load texture ") + logo), 602) << logo;
    }
    EXPECT_EQ(countLines(out, "Texture loaded successfully!"), 0);
    // The cube's image: the set-up's preload, then every frame of the walk scene.
    EXPECT_GE(countLines(out, "Erro ao carregar: assets/images/check_uv_map.png"), 2);
    EXPECT_GE(countLines(out, "Desabilitando textura"), 1);
}

} // namespace
