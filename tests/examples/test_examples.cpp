// The 3D examples (lights, models, objects riding on each other, split
// screen, the coins game, animated figures, outdoors, programmable looks,
// bodies knocked over and pushed),
// each run as a program under its own X server and played the way a person
// would.
#include "tests/examples/example_run.h"

#include <brasslark/scene3d.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace examples;

// Mean brightness of the scene below the status line, 0..255.
double brightness(const sf::Image& shot)
{
    double sum = 0;
    int n = 0;
    for (unsigned y = 40; y < shot.getSize().y; y += 2)
        for (unsigned x = 0; x < shot.getSize().x; x += 2) {
            const sf::Color c = shot.getPixel(x, y);
            sum += (c.r + c.g + c.b) / 3.0;
            ++n;
        }
    return n ? sum / n : 0;
}

// How many distinct colours (to 5 bits a channel) a rectangle holds.
int colourCount(const sf::Image& shot, Rect r)
{
    if (shot.getSize() != sf::Vector2u(kWidth, kHeight))
        return 0;
    std::vector<bool> seen(1 << 15);
    int n = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const sf::Color c = shot.getPixel(static_cast<unsigned>(x), static_cast<unsigned>(y));
            const int key = (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3);
            if (!seen[static_cast<std::size_t>(key)]) {
                seen[static_cast<std::size_t>(key)] = true;
                ++n;
            }
        }
    return n;
}

// ---------------------------------------------------------------------------
// Lights and camera

bool isRed(sf::Color c)
{
    return c.r >= 100 && c.g <= c.r / 3 && c.b <= c.r / 3;
}

bool isGreen(sf::Color c)
{
    return c.g >= 100 && c.r <= c.g / 3 && c.b <= c.g / 3;
}

bool isBlue(sf::Color c)
{
    return c.b >= 100 && c.r <= c.b / 3 && c.g <= c.b / 3;
}

TEST_F(Example, LightsShowThePresetsAndTheTextureUnderAnOrbitingCamera)
{
    const Rect scene{0, 40, kWidth, kHeight - 40};
    ASSERT_NO_FATAL_FAILURE(start("lights", "Brasslark example: lights and camera",
        [&](const sf::Image& shot) { return count(shot, scene, isNotBlack) > 10000; }));

    const Rect middle{kWidth / 2 - 40, kHeight / 2 - 40, 80, 80};
    const sf::Image lit = kept("lights-on", screenshotWhen([&](const sf::Image& shot) {
        return count(shot, scene, isRed) > 200 && count(shot, scene, isGreen) > 200 && count(shot, scene, isBlue) > 200
            && colourCount(shot, middle) > 40;
    }));
    EXPECT_GT(count(lit, scene, isRed), 200) << "the red preset";
    EXPECT_GT(count(lit, scene, isGreen), 200) << "the green preset";
    EXPECT_GT(count(lit, scene, isBlue), 200) << "the blue preset";
    EXPECT_GT(colourCount(lit, middle), 40) << "the checker texture in the middle";

    const sf::Image turned = screenshotWhen([&](const sf::Image& shot) { return differingPixels(lit, shot) > 2000; });
    EXPECT_GT(differingPixels(lit, turned), 2000) << "the camera moves";

    // Each key changes the status line at the top in the step that switches
    // its light: the frame that shows the change is lit the new way.
    const Rect statusLine{0, 0, kWidth, 40};
    const double allOn = brightness(turned);
    sf::Image off;
    for (const char* key : {"1", "2", "3"})
        ASSERT_NO_FATAL_FAILURE(tapAndSee(key, statusLine, off));
    const double allOff = brightness(kept("lights-off", off));
    EXPECT_LT(allOff, allOn * 0.6) << "all three lights switched off";
    sf::Image one;
    ASSERT_NO_FATAL_FAILURE(tapAndSee("2", statusLine, one));
    EXPECT_GT(brightness(kept("lights-2", one)), allOff * 1.3) << "the directional light back on";
    leaveWithEscape();
}

// ---------------------------------------------------------------------------
// Models from files

// The house's roof (0.7, 0.15, 0.1) and the table's top (0.6, 0.4, 0.2), lit.
bool isRoof(sf::Color c)
{
    return c.r >= 90 && c.g <= c.r / 3 && c.b <= c.r / 3;
}

bool isWood(sf::Color c)
{
    return c.r >= 80 && c.r > c.g + 25 && c.g > c.b + 20 && c.b <= c.r / 2;
}

TEST_F(Example, ModelShowsTheHouseAndTheTableTurningAndTintsTheHouse)
{
    const Rect left{0, 40, kWidth / 2, kHeight - 40};
    const Rect right{kWidth / 2, 40, kWidth / 2, kHeight - 40};
    ASSERT_NO_FATAL_FAILURE(start("model", "Brasslark example: models",
        [&](const sf::Image& shot) { return count(shot, left, isRoof) > 300 && count(shot, right, isWood) > 300; }));

    const sf::Image own = kept("model", screenshotWhen([&](const sf::Image& shot) { return colourCount(shot, left) > 60; }));
    const int roof = count(own, left, isRoof);
    EXPECT_GT(colourCount(own, left), 60) << "the wall image";

    const sf::Image turned = screenshotWhen([&](const sf::Image& shot) { return differingPixels(own, shot) > 2000; });
    EXPECT_GT(differingPixels(own, turned), 2000) << "the models turn";

    // Green times the file's colours: no red left on the house, and the
    // table keeps its own.
    const auto isHouseGreen = [](sf::Color c) { return c.g >= 60 && c.r <= c.g / 4 && c.b <= c.g / 4; };
    tap("space");
    const sf::Image tinted = kept("model-tinted", screenshotWhen([&](const sf::Image& shot) {
        return count(shot, left, isRoof) < roof / 20 && count(shot, left, isHouseGreen) > 1000;
    }));
    EXPECT_LT(count(tinted, left, isRoof), roof / 20);
    EXPECT_GT(count(tinted, left, isHouseGreen), 1000);
    EXPECT_GT(count(tinted, right, isWood), 300);
    leaveWithEscape();
}

// ---------------------------------------------------------------------------
// Objects riding on each other

bool isSunColour(sf::Color c)
{
    return c.r >= 150 && c.g >= c.r / 3 && c.g <= c.r * 9 / 10 && c.b <= c.r / 3;
}

bool isPlanetBlue(sf::Color c)
{
    return c.b >= 60 && c.b > c.r + 30 && c.b > c.g + 15;
}

// The moon's lit grey, apart from the sun's orange, the planet's blue and
// the ring's sand.
bool isMoonGrey(sf::Color c)
{
    return c.r >= 60 && std::abs(c.r - c.g) <= 14 && std::abs(c.g - c.b) <= 30 && std::abs(c.r - c.b) <= 30;
}

// Where a world point shows in the example's window (rows from the top),
// seen by the camera the example sets up: at (0, 4, 7.5), looking at the sun.
bool onScreen(v3f p, double& x, double& y)
{
    Collections3d::Camera camera;
    camera.position = {0, 4, 7.5f};
    camera.roll = 0;
    camera.lookAt({0, 0, 0});
    const Mat4 view = Mat4::rotationX(camera.pitch) * Mat4::rotationY(camera.yaw) * Mat4::rotationZ(camera.roll)
        * Mat4::translation(-camera.position);
    const v3f eye = view.transformPoint(p);
    if (eye.z >= 0)
        return false;
    const double halfHeight = std::tan(camera.fov * 3.141592653589793 / 360);
    x = (eye.x / -eye.z / (halfHeight * kWidth / kHeight) + 1) * kWidth / 2;
    y = (1 - eye.y / -eye.z / halfHeight) * kHeight / 2;
    return true;
}

TEST_F(Example, SolarSystemTurnsAndItsMoonIsWhereTheSceneSays)
{
    const Rect scene{0, 40, kWidth, kHeight - 40};
    const Rect middle{kWidth / 2 - 40, kHeight / 2 - 40, 80, 80};
    ASSERT_NO_FATAL_FAILURE(start("solar", "Brasslark example: solar system",
        [&](const sf::Image& shot) { return count(shot, middle, isSunColour) > 1500; }));
    const sf::Image first = screenshotWhen([&](const sf::Image& shot) { return count(shot, scene, isPlanetBlue) > 150; });
    EXPECT_GT(count(first, scene, isPlanetBlue), 150) << "the planet";
    const sf::Image later = screenshotWhen([&](const sf::Image& shot) { return differingPixels(first, shot) > 300; });
    EXPECT_GT(differingPixels(first, later), 300) << "the planet goes round";

    // Paused, the example prints where the moon is; its grey is there. The
    // hint at the top changes in the step that pauses, so the first frame
    // that shows the new hint is the scene as it stopped. The moon can be
    // behind the planet or the sun at that moment: then go on and pause again.
    const Rect hintLine{0, 0, kWidth, 40};
    bool found = false;
    for (std::size_t attempt = 0; attempt < 5 && !found; ++attempt) {
        SCOPED_TRACE("pause " + std::to_string(attempt));
        sf::Image paused;
        ASSERT_NO_FATAL_FAILURE(tapAndSee("space", hintLine, paused));
        std::vector<std::string> reports;
        waitUntil([&] {
            reports.clear();
            for (const std::string& line : lines(game_->stdoutText()))
                if (line.rfind("moon at ", 0) == 0)
                    reports.push_back(line);
            return reports.size() > attempt;
        }, kViewTimeout);
        ASSERT_EQ(reports.size(), attempt + 1) << report();
        v3f moon;
        ASSERT_EQ(std::sscanf(reports.back().c_str(), "moon at %f %f %f", &moon.x, &moon.y, &moon.z), 3) << reports.back();
        // Time passing is what is tested here: watched a while, nothing moves.
        EXPECT_FALSE(waitUntil([&] { return differingPixels(paused, shot()) > 0; }, 300ms)) << "paused";

        double x = 0, y = 0;
        ASSERT_TRUE(onScreen(moon, x, y));
        ASSERT_TRUE(x >= 10 && y >= 50 && x < kWidth - 10 && y < kHeight - 10) << x << ", " << y;
        const int grey = count(paused, {static_cast<int>(x) - 6, static_cast<int>(y) - 6, 13, 13}, isMoonGrey);
        found = grey >= 40;
        if (found) {
            kept("solar", paused);
        } else {
            // On for thirty frames at least, each a step or more: the moon
            // goes a sixth of the way round the planet.
            sf::Image going;
            ASSERT_NO_FATAL_FAILURE(tapAndSee("space", hintLine, going));
            ASSERT_NE(nextPicture(going, 30).getSize().x, 0u) << "the scene did not go on\n" << report();
        }
    }
    EXPECT_TRUE(found) << "the moon's grey never showed where the scene said it was";
    leaveWithEscape();
}

// ---------------------------------------------------------------------------
// Split screen

// The players' colours lit, told from the orange cones and the pale sky.
bool isPlayerRed(sf::Color c)
{
    return c.r >= 120 && c.r > 3 * c.g && c.r > 3 * c.b;
}

bool isPlayerBlue(sf::Color c)
{
    return c.b >= 120 && c.b > 2 * c.r && 2 * c.b > 3 * c.g;
}

// Lines that start with `start`.
int countLinesStarting(const std::string& text, const std::string& start)
{
    int n = 0;
    for (const std::string& line : lines(text))
        n += line.rfind(start, 0) == 0;
    return n;
}

// Where a player stands, parsed from the example's "red at X Z" lines: the last one.
bool lastPosition(const std::string& out, const std::string& player, float& x, float& z)
{
    bool found = false;
    for (const std::string& line : lines(out))
        if (line.rfind(player + " at ", 0) == 0)
            found = std::sscanf(line.c_str() + player.size() + 4, "%f %f", &x, &z) == 2;
    return found;
}

TEST_F(Example, SplitScreenShowsEachPlayerInItsHalfAndTheMapOverBoth)
{
    // Each half's camera stands behind its player; the map covers the top middle.
    const Rect leftHalf{0, 160, kWidth / 2, kHeight - 200}, rightHalf{kWidth / 2, 160, kWidth / 2, kHeight - 200};
    const Rect map{kWidth * 3 / 8, 0, kWidth / 4, kHeight * 3 / 10};
    ASSERT_NO_FATAL_FAILURE(start("split_screen", "Brasslark example: split screen", [&](const sf::Image& shot) {
        return count(shot, leftHalf, isPlayerRed) > 2000 && count(shot, rightHalf, isPlayerBlue) > 2000;
    }));
    const sf::Image first = shotKept("split_screen");
    // Each player's own body fills the foot of its half; the other is far off in it.
    const Blob redNear = find(first, leftHalf, isPlayerRed), blueNear = find(first, rightHalf, isPlayerBlue);
    EXPECT_GT(redNear.count, 5 * std::max(1, count(first, rightHalf, isPlayerRed)));
    EXPECT_GT(blueNear.count, 5 * std::max(1, count(first, leftHalf, isPlayerBlue)));
    const Blob redOnMap = find(first, map, isPlayerRed), blueOnMap = find(first, map, isPlayerBlue);
    ASSERT_GT(redOnMap.count, 3) << "red on the map";
    ASSERT_GT(blueOnMap.count, 3) << "blue on the map";
    EXPECT_GT(redOnMap.top, blueOnMap.bottom) << "red starts nearer the bottom of the map, blue nearer the top";

    // Red walks ahead (up the map) until the wall nobody sees stops it at
    // the field's far edge; blue stays where it is. Space has the example say
    // where both stand; each report waited for before the next press comes
    // from a later step, in which a walking red would have moved.
    x().keyDown("w");
    float x0 = 0, z = 0;
    const auto deadline = Clock::now() + kSceneTimeout;
    bool stopped = false;
    float lastZ = 1e9f;
    for (int reports = 1; !stopped && Clock::now() < deadline; ++reports) {
        tap("space");
        const bool said = waitUntil([&] { return countLinesStarting(game_->stdoutText(), "red at ") >= reports; }, kViewTimeout);
        ASSERT_TRUE(said && lastPosition(game_->stdoutText(), "red", x0, z)) << report();
        stopped = z < -9 && z == lastZ;
        lastZ = z;
    }
    x().keyUp("w");
    ASSERT_TRUE(stopped) << "red never came to rest at the far edge\n" << report();
    EXPECT_NEAR(z, -10 + 0.45f, 0.02f) << "held by the invisible wall, its radius off the edge";
    EXPECT_NEAR(x0, -2, 0.01f) << "straight ahead";
    float bx = 0, bz = 0;
    ASSERT_TRUE(lastPosition(game_->stdoutText(), "blue", bx, bz));
    EXPECT_NEAR(bx, 2, 1e-3f);
    EXPECT_NEAR(bz, -6, 1e-3f);

    const sf::Image after = shotKept("split_screen-walked");
    const Blob redAfter = find(after, map, isPlayerRed), blueAfter = find(after, map, isPlayerBlue);
    ASSERT_GT(redAfter.count, 3);
    EXPECT_LT(redAfter.bottom, redOnMap.top - 20) << "red moved up the map";
    EXPECT_NEAR(blueAfter.centreX(), blueOnMap.centreX(), 1.0) << "blue did not move";
    EXPECT_EQ(blueAfter.top, blueOnMap.top) << "blue did not move";
    leaveWithEscape();
}

// ---------------------------------------------------------------------------
// Collect the coins

bool isSky(sf::Color c)
{
    return std::abs(c.r - 115) < 25 && std::abs(c.g - 178) < 25 && c.b > 215;
}

bool isLawn(sf::Color c)
{
    return c.g >= 150 && c.g > c.r + 60 && c.g > c.b + 60;
}

// The fence's wood and the house's bricks, in the sun or in shade.
bool isWoodOrBrick(sf::Color c)
{
    return c.r >= 70 && c.r > c.g + 20 && c.g > c.b + 15 && c.b < 120;
}

// How far a fence is, from a column of the window: the far edge of its
// top, 0.6 below the eye, shows at row 240 + 205.7 / (d + 2) when its face
// is d away straight ahead (focal length 342.8 pixels at 70 degrees over
// 480 rows; the fence is 2 thick). The first row below the score that shows
// wood; 0 when none does.
int fenceTopRow(const sf::Image& column)
{
    for (unsigned y = 40; y < column.getSize().y; ++y)
        if (column.getSize().x > 0 && isWoodOrBrick(column.getPixel(0, y)))
            return static_cast<int>(y);
    return 0;
}

TEST_F(Example, CoinsArePickedAndWalkedIntoTheHouseStopsThePlayerAndTheGameIsWon)
{
    const fs::path output = dir_.file("output.wav");
    wave::useWaveOutput(dir_.path(), output);
    // The game looks with the mouse and puts the cursor back in the middle
    // every step: rest it there, so that no turn is made before the first.
    const sf::Vector2i middle{kWidth / 2, kHeight / 2};
    ASSERT_NO_FATAL_FAILURE(start("coins", "Brasslark example: coins",
        [](const sf::Image& shot) { return count(shot, {0, 0, kWidth, 100}, isSky) > 5000; }, middle));
    shotKept("coins");

    // Turns (turn()) at 0.15 degrees a pixel.
    // Walks with `key` held until the picture in a column right of the
    // middle (clear of the house and the cross) shows the fence that near.
    const Rect column{500, 0, 1, kHeight};
    const auto walkUntilFenceAtRow = [&](const char* key, int row) {
        x().keyDown(key);
        const bool near = waitFor(
            kSceneTimeout, [&] { return shot(column); }, [&](const sf::Image& c) { return fenceTopRow(c) >= row; }, 10ms);
        x().keyUp(key);
        return near;
    };

    // The second coin stands 4 left and 5 ahead: 38.7 degrees to the left,
    // 258 pixels. Aim, click, turn back.
    ASSERT_TRUE(turn(-258)) << "the game did not take the pointer's move\n" << report();
    x().click(1);
    ASSERT_TRUE(waitForLine("coin collected: coin2 (1 of 3)")) << report();
    ASSERT_TRUE(turn(258)) << report();

    // Straight ahead: through the first coin, then into the house, which
    // the third coin hides behind, until its wall fills the view. Then time
    // itself is what is tested: held on for longer than walking through the
    // house to the third coin would take, the player stays at the wall.
    const auto atTheWall = [](const sf::Image& shot) {
        return count(shot, kBelowStatus, isSky) + count(shot, kBelowStatus, isLawn) == 0;
    };
    x().keyDown("w");
    EXPECT_TRUE(waitForLine("coin collected: coin1 (2 of 3)")) << report();
    EXPECT_TRUE(waitForPicture(kSceneTimeout, atTheWall)) << "the house's wall never filled the view";
    xdriver::sleepFor(2s);
    x().keyUp("w");
    EXPECT_TRUE(atTheWall(shot())) << "the player left the wall";
    EXPECT_EQ(game_->stdoutText().find("coin3"), std::string::npos) << "walked through the house\n" << report();

    // Round the house, by how near the fences look: turned right, along the
    // house's front until the east fence is 6 off (well past the house's
    // corner); turned back, ahead until the north fence is 3.7 off (about
    // level with the third coin); then left, behind the house.
    ASSERT_TRUE(turn(300) && turn(300)) << report();
    ASSERT_TRUE(walkUntilFenceAtRow("w", 265)) << "the east fence never came near\n" << report();
    ASSERT_TRUE(turn(-300) && turn(-300)) << report();
    ASSERT_TRUE(walkUntilFenceAtRow("w", 276)) << "the north fence never came near\n" << report();
    x().keyDown("a");
    const bool third = waitForLine("coin collected: coin3 (3 of 3)");
    x().keyUp("a");
    ASSERT_TRUE(third) << report();
    EXPECT_TRUE(waitForLine("all 3 coins collected")) << report();
    const Rect banner{180, 110, 300, 110};
    EXPECT_TRUE(waitForPicture(kViewTimeout, [&](const sf::Image& shot) { return count(shot, banner, isWhite) > 200; }))
        << "the win is shown";

    // F12 saves what the window shows.
    tap("F12");
    ASSERT_TRUE(waitForLine("screenshot saved: coins-shot.png")) << report();
    sf::Image saved;
    ASSERT_TRUE(saved.loadFromFile(dir_.file("coins-shot.png")));
    ASSERT_EQ(saved.getSize(), sf::Vector2u(kWidth, kHeight));
    const sf::Image seen = shotKept("coins-won");
    int differ = 0;
    for (unsigned y = 0; y < static_cast<unsigned>(kHeight); ++y)
        for (unsigned x = 0; x < static_cast<unsigned>(kWidth); ++x) {
            const sf::Color a = saved.getPixel(x, y), b = seen.getPixel(x, y);
            differ += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30;
        }
    // Only the spinning coins may have moved between the two.
    EXPECT_LT(differ, kWidth * kHeight / 50) << "the screenshot is the picture on screen";
    leaveWithEscape();

    // A note for every coin.
    const wave::Recording recording = wave::readRecording(output);
    ASSERT_EQ(recording.error, "");
    const std::vector<Heard> slices = listen(recording);
    int notes = 0;
    for (std::size_t i = 0; i < slices.size(); ++i)
        notes += slices[i].sound && (i == 0 || !slices[i - 1].sound);
    EXPECT_EQ(notes, 3);
}

// ---------------------------------------------------------------------------
// Animated models

// The figures' clothes (0.2, 0.35, 0.75) lit; the sky is far lighter in red.
bool isClothes(sf::Color c)
{
    return c.b >= 120 && c.r <= 110 && c.b > c.r + 80 && c.b > c.g + 40;
}

// The sword (0.85, 0.85, 0.9) lit: near white.
bool isBlade(sf::Color c)
{
    return c.r >= 200 && c.g >= 200 && c.b >= 200;
}

TEST_F(Example, AnimationCrossFadesTheFiguresAndTheSwordFollowsTheHand)
{
    const Rect everything{0, 30, kWidth, kHeight - 30};
    // Above the left figure's left shoulder, where its right arm rises when it waves.
    const Rect leftWave{150, 115, 65, 65};
    // Above the right figure's head, where the sword points while its hand is raised.
    const Rect raisedSword{310, 50, 60, 85};
    // Beside the right figure's right leg, where the sword hangs while it walks.
    const Rect loweredSword{350, 235, 30, 85};
    ASSERT_NO_FATAL_FAILURE(start("animation", "Brasslark example: animation",
        [&](const sf::Image& shot) { return count(shot, everything, isClothes) > 2000; }));

    const auto walkAndWave = [&](const sf::Image& shot) {
        return count(shot, leftWave, isClothes) < 10 && count(shot, raisedSword, isBlade) > 30 && count(shot, loweredSword, isBlade) < 5;
    };
    const sf::Image first = kept("animation", screenshotWhen(walkAndWave));
    EXPECT_LT(count(first, leftWave, isClothes), 10) << "the left figure walks, its arms low";
    EXPECT_GT(count(first, raisedSword, isBlade), 30) << "the right figure waves the sword above its head";
    EXPECT_LT(count(first, loweredSword, isBlade), 5);
    const sf::Image later = screenshotWhen([&](const sf::Image& shot) { return differingPixels(first, shot) > 300; });
    EXPECT_GT(differingPixels(first, later), 300) << "the figures move";

    tap("space");
    ASSERT_TRUE(waitForLine("left waves, right walks")) << report();
    ASSERT_TRUE(waitForPicture(kViewTimeout, [&](const sf::Image& shot) { return count(shot, leftWave, isClothes) > 150; }))
        << "the left figure fades into waving\n" << report();
    // Once the fade (0.4 s) is over, the right figure walks with the sword at its side.
    const sf::Image swapped = kept("animation-swapped", screenshotWhen([&](const sf::Image& shot) {
        return count(shot, raisedSword, isBlade) < 5 && count(shot, loweredSword, isBlade) > 20;
    }));
    EXPECT_LT(count(swapped, raisedSword, isBlade), 5);
    EXPECT_GT(count(swapped, loweredSword, isBlade), 20);
    leaveWithEscape();
}

// ---------------------------------------------------------------------------
// Outdoors

bool isSkyBlue(sf::Color c)
{
    return c.b >= 150 && c.b > c.r + 40 && c.b > c.g + 10;
}

bool isGrass(sf::Color c)
{
    return c.g >= 60 && c.g > c.r + 20 && c.g > c.b + 30;
}

// The fire's flames added over the ground: bright, warm.
bool isFlame(sf::Color c)
{
    return c.r >= 230 && c.g >= 120 && c.b + 40 < c.g;
}

// The lamp's bulb, unlit (1, 0.92, 0.55), a little into the fog.
bool isBulb(sf::Color c)
{
    return c.r >= 235 && c.g >= 220 && c.g <= 245 && c.b >= 120 && c.b <= 170;
}


TEST_F(Example, OutdoorShowsSkyGrassFireAndLampAndItsFogHidesTheDistance)
{
    const Rect top{0, 0, kWidth, 100};
    const Rect bottom{0, 380, kWidth, 100};
    const Rect middle{160, 120, 320, 240};
    ASSERT_NO_FATAL_FAILURE(start("outdoor", "Brasslark example: outdoor", [&](const sf::Image& shot) {
        return count(shot, top, isSkyBlue) > 5000 && count(shot, bottom, isGrass) > 5000;
    }));

    // Just below the horizon the ground is 25 to 40 units away: in the
    // fog it is mostly the fog's pale blue-grey, without it grass.
    const Rect distance{0, 200, kWidth, 14};
    const int area = distance.width * distance.height;
    const auto fogged = [&](const sf::Image& shot) { return count(shot, distance, isGrass) < area / 4; };
    const auto clear = [&](const sf::Image& shot) { return count(shot, distance, isGrass) > area / 2; };
    const sf::Image first = kept("outdoor", screenshotWhen([&](const sf::Image& shot) {
        const Blob bulb = find(shot, middle, isBulb);
        return count(shot, top, isSkyBlue) > 20000 && count(shot, bottom, isGrass) > 20000 && colourCount(shot, bottom) > 8
            && count(shot, middle, isFlame) > 150 && bulb.count > 60 && bulb.width() < 40 && fogged(shot);
    }));
    EXPECT_GT(count(first, top, isSkyBlue), 20000) << "the sky above";
    EXPECT_GT(count(first, bottom, isGrass), 20000) << "the grass below";
    EXPECT_GT(colourCount(first, bottom), 8) << "the grass image";
    EXPECT_GT(count(first, middle, isFlame), 150) << "the camp fire";
    const Blob bulb = find(first, middle, isBulb);
    EXPECT_GT(bulb.count, 60) << "the lamp's bulb";
    EXPECT_LT(bulb.width(), 40) << "one small round thing";
    EXPECT_LT(count(first, distance, isGrass), area / 4) << "the far ground in the fog";

    const sf::Image later = screenshotWhen([&](const sf::Image& shot) { return differingPixels(first, shot) > 2000; });
    EXPECT_GT(differingPixels(first, later), 2000) << "the camera circles";

    tap("f");
    const sf::Image noFog = kept("outdoor-no-fog", screenshotWhen(clear));
    EXPECT_GT(count(noFog, distance, isGrass), area / 2) << "without fog the far ground shows";
    tap("f");
    const sf::Image fogBack = screenshotWhen(fogged);
    EXPECT_LT(count(fogBack, distance, isGrass), area / 4) << "the fog back";
    leaveWithEscape();
}

// ---------------------------------------------------------------------------
// Programmable looks

int luminance(sf::Color c)
{
    return c.r + c.g + c.b;
}

// Pixels of `area` whose brightness differs by more than `step` (of 765)
// from the pixel two rows below: across the mortar lines of a wall whose
// bricks are only in its normal map. A surface lit smoothly has next to none.
int rowEdges(const sf::Image& shot, Rect area, int step = 30)
{
    if (shot.getSize() != sf::Vector2u(kWidth, kHeight))
        return 0;
    int n = 0;
    for (unsigned y = static_cast<unsigned>(area.y); y + 2 < static_cast<unsigned>(area.y + area.height); ++y)
        for (unsigned x = static_cast<unsigned>(area.x); x < static_cast<unsigned>(area.x + area.width); ++x)
            n += std::abs(luminance(shot.getPixel(x, y)) - luminance(shot.getPixel(x, y + 2))) > step;
    return n;
}

// Of two pixels, whether the first is brighter than the second by more than `by` (of 765).
auto brighterBy(int by)
{
    return [by](sf::Color first, sf::Color second) { return luminance(first) - luminance(second) > by; };
}

// The pixels of `area` where `is` holds of a pixel of `a` and the same pixel of `b`.
template <typename Predicate>
Blob compared(const sf::Image& a, const sf::Image& b, Rect area, Predicate is)
{
    if (a.getSize() != sf::Vector2u(kWidth, kHeight) || b.getSize() != a.getSize())
        return {};
    sf::Image both;
    both.create(kWidth, kHeight, sf::Color::Black);
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x) {
            const unsigned px = static_cast<unsigned>(x), py = static_cast<unsigned>(y);
            if (is(a.getPixel(px, py), b.getPixel(px, py)))
                both.setPixel(px, py, sf::Color::White);
        }
    return find(both, area, [](sf::Color c) { return c.r != 0; });
}

// Mean brightness (of 765) of the pixels inside `outer` but not inside `inner`.
double ringBrightness(const sf::Image& shot, Rect outer, Rect inner)
{
    double sum = 0;
    int n = 0;
    for (int y = std::max(outer.y, 0); y < std::min(outer.y + outer.height, kHeight); ++y)
        for (int x = std::max(outer.x, 0); x < std::min(outer.x + outer.width, kWidth); ++x) {
            if (x >= inner.x && x < inner.x + inner.width && y >= inner.y && y < inner.y + inner.height)
                continue;
            sum += luminance(shot.getPixel(static_cast<unsigned>(x), static_cast<unsigned>(y)));
            ++n;
        }
    return n ? sum / n : 0;
}

// Pixels between two blobs' boxes, across or down, whichever is more; 0
// when they touch or overlap.
int gapBetween(const Blob& a, const Blob& b)
{
    if (a.count == 0 || b.count == 0)
        return INT_MAX;
    const int across = std::max(a.left - b.right, b.left - a.right) - 1;
    const int down = std::max(a.top - b.bottom, b.top - a.bottom) - 1;
    return std::max({across, down, 0});
}

TEST_F(Example, LookShowsBricksTheFiguresShadowTheCeilingCameraOnTheMonitorAndTheBulbGlowing)
{
    // Where the example's fixed camera shows things: the monitor's screen
    // on the left, a band of the wall inside the lamp's light and above
    // the figure's head wherever it walks, the bulb above the wall's left
    // end, and everything right of the monitor.
    const Rect monitor{72, 188, 78, 64};
    const Rect wallBand{340, 188, 140, 28};
    const Rect lampArea{120, 60, 130, 90};
    const Rect rightOfMonitor{190, 40, kWidth - 190, kHeight - 40};
    const Rect statusLine{0, 0, kWidth, 40};
    ASSERT_NO_FATAL_FAILURE(start("look", "Brasslark example: look",
        [&](const sf::Image& shot) { return count(shot, kBelowStatus, isNotBlack) > 20000; }));

    const auto looks = [&](const sf::Image& shot) {
        return rowEdges(shot, wallBand) > 150 && colourCount(shot, monitor) > 30;
    };
    const sf::Image first = screenshotWhen(looks);
    const sf::Image later = kept("look", screenshotWhen([&](const sf::Image& shot) {
        return differingPixels(first, shot, monitor) > 30 && looks(shot);
    }));
    EXPECT_GT(rowEdges(later, wallBand), 150) << "the bricks of the normal map, on a wall of one colour";
    EXPECT_GT(colourCount(later, monitor), 30) << "the ceiling camera's picture on the monitor, not a plain screen";
    EXPECT_GT(differingPixels(first, later, monitor), 30) << "the figure walks on the monitor";

    // Paused, the figure's shadow switched off and on: the scene stands
    // still, so what changes is the shadow alone, on the floor and in the
    // ceiling camera's picture of it. Each key changes the status line in
    // the step that takes it: the frame that shows the change shows its effect.
    sf::Image paused, noShadow, shadowBack, noBloom;
    ASSERT_NO_FATAL_FAILURE(tapAndSee("space", statusLine, paused));
    ASSERT_NO_FATAL_FAILURE(tapAndSee("s", statusLine, noShadow));
    kept("look-no-shadow", noShadow);
    const auto shadowed = [](sf::Color with, sf::Color without) {
        return luminance(without) - luminance(with) > 60 && luminance(with) * 10 < luminance(without) * 6;
    };
    const Blob shadow = compared(paused, noShadow, rightOfMonitor, shadowed);
    const Blob figure = find(noShadow, rightOfMonitor, isClothes);
    ASSERT_GT(figure.count, 300) << "the figure";
    EXPECT_GT(shadow.count, 500) << "the figure's shadow";
    EXPECT_LT(shadow.count, kWidth * kHeight / 20) << "the figure's shadow and no more";
    EXPECT_LE(gapBetween(shadow, figure), 4) << "the shadow touches the figure";
    EXPECT_GT(compared(paused, noShadow, monitor, shadowed).count, 20) << "the monitor shows the shadow go";
    EXPECT_LT(compared(paused, noShadow, kBelowStatus, brighterBy(15)).count, 20) << "a shadow only darkens";
    ASSERT_NO_FATAL_FAILURE(tapAndSee("s", statusLine, shadowBack));
    EXPECT_LT(differingPixels(paused, shadowBack), 10) << "the shadow back, the scene as it stood";

    // Without the bloom the bulb's surroundings are dark; the bloom only
    // adds light, and only round what is bright.
    ASSERT_NO_FATAL_FAILURE(tapAndSee("b", statusLine, noBloom));
    kept("look-no-bloom", noBloom);
    const Blob bulb = find(noBloom, lampArea, isWhite);
    ASSERT_GT(bulb.count, 40) << "the bulb";
    // The glow reaches 7 pixels out.
    const Rect around{bulb.left - 7, bulb.top - 7, bulb.width() + 14, bulb.height() + 14};
    const Rect bulbBox{bulb.left - 1, bulb.top - 1, bulb.width() + 2, bulb.height() + 2};
    EXPECT_GT(ringBrightness(shadowBack, around, bulbBox), ringBrightness(noBloom, around, bulbBox) + 30)
        << "the bulb glows";
    EXPECT_LT(compared(noBloom, shadowBack, kBelowStatus, brighterBy(15)).count, 20) << "bloom only adds light";
    EXPECT_LT(compared(shadowBack, noBloom, kBelowStatus, brighterBy(30)).count, kWidth * kHeight / 30)
        << "bloom round the bright parts, not over the whole picture";
    leaveWithEscape();
}

// ---------------------------------------------------------------------------
// Bodies knocked over and pushed

// The last "tower: N of 12 boxes in place" line: N, or -1 before any.
int boxesInPlace(const std::string& out)
{
    int n = -1;
    for (const std::string& line : lines(out)) {
        int inPlace = 0, boxes = 0;
        if (std::sscanf(line.c_str(), "tower: %d of %d boxes in place", &inPlace, &boxes) == 2 && boxes == 12)
            n = inPlace;
    }
    return n;
}

// The tower's orange and red boxes, lit or in shade; the sky and the grey
// wall are far from them.
bool isBoxColour(sf::Color c)
{
    return c.r >= 90 && c.r > c.g + 50 && c.b < c.r / 2;
}

// The thrown balls' deep blue, lit or in shade; the sky is paler.
bool isBallBlue(sf::Color c)
{
    return c.b >= 70 && 2 * c.r < c.b && 2 * c.g < c.b + 20;
}

// The door's brown wood, lit or in shade.
bool isDoorWood(sf::Color c)
{
    return c.r >= 50 && c.r > c.g + 15 && c.g > c.b + 10 && c.r < 200;
}

TEST_F(Example, PhysicsBallsBringTheTowerDownAndWalkingIntoTheDoorSwingsItOpen)
{
    // The example looks with the mouse and puts the pointer back in the
    // middle every step: rest it there, so that no turn is made before the first.
    const sf::Vector2i middle{kWidth / 2, kHeight / 2};
    ASSERT_NO_FATAL_FAILURE(start("physics", "Brasslark example: physics",
        [](const sf::Image& shot) {
            return count(shot, kBelowStatus, isBoxColour) > 1500 && count(shot, {0, 0, kWidth, 100}, isSky) > 5000;
        }, middle));
    const sf::Image first = shotKept("physics-start");
    EXPECT_GT(count(first, kBelowStatus, isDoorWood), 1500) << "the door, ahead on the right";
    EXPECT_EQ(count(first, kBelowStatus, isBallBlue), 0) << "no ball before the first throw";

    // Left of the way ahead by 15.4 degrees (103 pixels at 0.15 a pixel):
    // the tower. Balls thrown at it, each waited for before the next, bring
    // boxes down; while the tower stands none is said to have gone.
    ASSERT_TRUE(turn(-103)) << "the example did not take the pointer's move\n" << report();
    EXPECT_EQ(boxesInPlace(game_->stdoutText()), -1) << "boxes moved before anything hit them";
    ASSERT_TRUE(tapForLines("e", {"ball 1 thrown", "ball 2 thrown", "ball 3 thrown", "ball 4 thrown"}));
    EXPECT_TRUE(waitUntil([&] {
        const int inPlace = boxesInPlace(game_->stdoutText());
        return inPlace >= 0 && inPlace <= 8;
    }, kViewTimeout))
        << "four balls left " << boxesInPlace(game_->stdoutText()) << " of 12 boxes in place\n" << report();

    ASSERT_TRUE(turn(103)) << report();
    const sf::Image knocked = kept("physics", screenshotWhen([&](const sf::Image& shot) {
        return count(shot, kBelowStatus, isBallBlue) > 100;
    }));
    EXPECT_GT(count(knocked, kBelowStatus, isBallBlue), 100) << "the thrown balls lie about";

    // Right of the way ahead by 20.6 degrees (137 pixels): the door's
    // middle. Walked into, it swings away on its hinge.
    ASSERT_TRUE(turn(137)) << report();
    EXPECT_EQ(game_->stdoutText().find("door: "), std::string::npos) << "the door moved before anything touched it";
    x().keyDown("w");
    const bool opened = waitForLine("door: 40 degrees", kSceneTimeout);
    x().keyUp("w");
    EXPECT_TRUE(opened) << "walking into the door did not swing it 40 degrees open\n" << report();
    EXPECT_EQ(game_->stdoutText().find("door: -"), std::string::npos) << "the door swung through its frame\n" << report();
    kept("physics-door", shot());
    leaveWithEscape();
}

} // namespace
