// Whole-program tests: the built game runs in a temporary directory under an
// X server of its own, is played with real (XTest) keys and pointer motion,
// and is judged by what its window actually shows and by what it prints.
//
// Steps may run slower than 16 ms on a loaded machine but never faster, so
// timing is only ever used as a lower bound; stages are recognised from the
// pixels themselves.
#include "tests/e2e/game_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace e2e;

// config.txt as the game writes it when it starts without one.
const std::string kDefaultConfig = "800\n600\n0\n1\n10\n";

// Where else things stand in the 800 x 600 window.
const Rect kBelowFpsCorner{0, 30, 800, 570};
const Rect kHintArea = hintArea(800, 600);
// The whole title, centred at half height (its glyph tops at 264).
const Rect kTitleArea{100, 230, 600, 130};
const Rect kSceneArea = sceneArea(800, 600);

bool showsHint(const sf::Image& shot)
{
    return find(shot, kHintArea, isWhite).count >= 40;
}

class Game : public GameRun {
protected:
    double secondsSinceLaunch() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

    // Lets the intro run out, with the pointer resting where launch() put it.
    void playIntro()
    {
        ASSERT_TRUE(waitForPicture(kSceneTimeout, showsHint, 250ms)) << "the walk scene never showed its hint";
    }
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

    closeAndExpectExitZero();
    EXPECT_EQ(dir_.read("config.txt"), kDefaultConfig);
    expectCleanStandardError();
}

TEST_F(Game, CloseRequestDuringTheIntroEndsTheProgramWithoutTheWalkScene)
{
    ASSERT_NO_FATAL_FAILURE(launch());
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

// Without a sound device (OpenAL Soft pointed at an output driver that does
// not exist) the game, which plays no sound, runs as anywhere else and says
// nothing about it.
TEST_F(Game, PlaysToTheEndWithoutASoundDeviceAndSaysNothingOfIt)
{
    setenv("ALSOFT_DRIVERS", "nosuchdriver", 1);
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(playIntro());
    lookAtObjects();
    EXPECT_TRUE(waitForPicture(kViewTimeout, [](const sf::Image& shot) {
        const View view(shot);
        return view.showsSphere() && view.showsSlab() && view.showsTexturedCube();
    })) << "the cube, the slab and the sphere did not come into view";
    x().tapKey("Escape");
    EXPECT_EQ(waitForExit(), 0) << report();
    expectCleanStandardError();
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
    closeAndExpectExitZero();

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

    closeAndExpectExitZero();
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
    // turn now follows the pointer from where it rested.
    lookAtObjects();
    const sf::Image inView = screenshotWhen([](const sf::Image& shot) {
        const View view(shot);
        return view.showsSphere() && view.showsSlab() && view.showsTexturedCube();
    });
    const View before(inView);
    ASSERT_TRUE(before.showsSphere() && before.showsSlab() && before.showsTexturedCube())
        << "the cube, the slab and the sphere did not come into view";
    // Facing +z, the world's +x is on the left: the sphere left of the cube.
    EXPECT_LT(before.sphere.meanX(), (before.warm.meanX() + before.green.meanX()) / 2);

    // Nothing but the cube moves while no key is held: ten frames later (the
    // turning cube tells them apart) every pixel of the 3D layer that changed
    // is where the cube was or is, found by its checker's warm and green
    // cells. (It has blue cells too, which a count of the sphere's blue
    // would take in.)
    const sf::Image later = nextPicture(inView, 10);
    ASSERT_NE(later.getSize().x, 0u) << "the walk scene stopped drawing\n" << report();
    const View still(later);
    const int margin = 12;
    const int cubeLeft = std::min({before.warm.left, before.green.left, still.warm.left, still.green.left}) - margin;
    const int cubeRight = std::max({before.warm.right, before.green.right, still.warm.right, still.green.right}) + margin;
    const int cubeTop = std::min({before.warm.top, before.green.top, still.warm.top, still.green.top}) - margin;
    const int cubeBottom = std::max({before.warm.bottom, before.green.bottom, still.warm.bottom, still.green.bottom}) + margin;
    int changed = 0;
    sf::Vector2i first;
    for (int y = kSceneArea.y; y < kSceneArea.y + kSceneArea.height; ++y)
        for (int x = kSceneArea.x; x < kSceneArea.x + kSceneArea.width; ++x) {
            const bool cube = x >= cubeLeft && x <= cubeRight && y >= cubeTop && y <= cubeBottom;
            const sf::Vector2u at(static_cast<unsigned>(x), static_cast<unsigned>(y));
            if (!cube && inView.getPixel(at.x, at.y) != later.getPixel(at.x, at.y) && changed++ == 0)
                first = {x, y};
        }
    EXPECT_EQ(changed, 0) << "the first at (" << first.x << ", " << first.y << "), away from the cube in x " << cubeLeft << " to "
                          << cubeRight << ", y " << cubeTop << " to " << cubeBottom;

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
    expectCleanStandardError();
}

// ---------------------------------------------------------------------------
// Missing files

TEST_F(Game, RunsThroughBothScenesWithoutFontsAndImages)
{
    std::filesystem::remove_all(dir_.file("fonts"));
    std::filesystem::remove_all(dir_.file("assets/images"));
    ASSERT_NO_FATAL_FAILURE(launch());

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

    lookAtObjects();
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
