// The game's own logic: the settings it starts with, the intro timeline and
// the walk scene's steps, driven step by step without waiting for real time.
#include "game.h"
#include "tests/support/walk_scene.h"

#include <gtest/gtest.h>
#include "tests/support/settings_files.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each call looks the object up afresh in the canvas all the tests share, so it shows what the
// last step left there. A name that is not registered gives a fallback object and an "err Obj"
// line on standard output, not a failure.
Collections2d::Object& registered(const char* name)
{
    return Engine::c2d.gui.get(name);
}

// NAN stands for an object whose mesh is not an image. It compares unequal to every number, itself
// included, so both the exact and the near checks fail on it instead of passing by chance.
float imageAlpha(const char* name)
{
    auto image = dynamic_cast<Collections2d::Image*>(registered(name).mesh.get());
    return image ? image->alpha : NAN;
}

// An object without a text mesh gives the empty string, which matches none of the texts the
// timeline expects.
std::string titleText()
{
    auto text = dynamic_cast<Collections2d::Text*>(registered("titulo1").mesh.get());
    return text ? text->text : "";
}

using settings_files::InTempDir;
using settings_files::describe;
using settings_files::makeConfigs;
using settings_files::readFile;

} // namespace

// ---------------------------------------------------------------------------
// Settings at start-up

TEST_F(InTempDir, StartUpRewritesOnlyFilesThatHoldTheDefaults)
{
    // The file and the settings are expected separately because they can part ways: a file with
    // only "1024\n768\n" stays two lines long, while the three settings it leaves out take their
    // defaults in memory.
    struct Case {
        const char* what;
        const char* before;  // nullptr: no file
        const char* after;   // expected file contents afterwards
        Configs inForce;
    };
    // What decides a rewrite is the values read, not the layout: "800\n600\n" resolves to the full
    // defaults and is written out as five lines. "abc" gives width 0 and leaves the other four
    // settings at their defaults, so it differs from the defaults and its file stays as it was.
    const Case cases[] = {
        {"no file", nullptr, "800\n600\n0\n1\n10\n", Configs()},
        {"defaults on one line", "800 600 0 1 10", "800\n600\n0\n1\n10\n", Configs()},
        {"two default lines", "800\n600\n", "800\n600\n0\n1\n10\n", Configs()},
        {"other size", "1024\n768\n", "1024\n768\n", makeConfigs(1024, 768, false, true, 10)},
        {"full screen", "1024\n768\n1\n0\n10\n", "1024\n768\n1\n0\n10\n", makeConfigs(1024, 768, true, false, 10)},
        {"letters", "abc", "abc", makeConfigs(0, 600, false, true, 10)},
    };
    for (const Case& c : cases) {
        // The settings are global and each case changes them. Without this reset, values from the
        // case before could fill in for what a short file leaves out.
        configs = Configs();
        fs::remove("config.txt");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the settings are read. A null text writes nothing and leaves the file
        // absent, which the removal above makes sure of.
        if (c.before)
            std::ofstream("config.txt", std::ios::binary) << c.before;
        // The returned settings and the global ones are compared separately, since start-up must
        // both hand them back and put them in force.
        EXPECT_EQ(describe(startupSettings()), describe(c.inForce)) << c.what;
        EXPECT_EQ(describe(configs), describe(c.inForce)) << c.what;
        EXPECT_EQ(readFile("config.txt"), c.after) << c.what;
    }
    // The global outlives this test, so the last case's width of 0 must not leak into the tests
    // that follow.
    configs = Configs();
}

// ---------------------------------------------------------------------------
// Intro

TEST(Intro, SetUpRegistersTitleAndLogosInOrder)
{
    // Capturing starts before set-up because the preload messages checked at the end are printed
    // during it.
    testing::internal::CaptureStdout();
    introSetup();
    const std::string out = testing::internal::GetCapturedStdout();
    const auto& objects = Engine::c2d.gui.objects;
    // An assertion, not an expectation: the lines below index the list and would read past its end
    // if set-up had registered fewer objects.
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0].name, "titulo1");
    EXPECT_EQ(objects[1].name, "imagem1");
    EXPECT_EQ(objects[2].name, "imagem2");

    auto title = dynamic_cast<Collections2d::Text*>(objects[0].mesh.get());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, "By Corvanth");
    EXPECT_EQ(title->characterSize, 72);
    EXPECT_EQ(title->fontPath, "fonts/OstrichSans-Medium.otf");

    struct Logo {
        float right, bottom, width, height, y;
        const char* path;
    };
    const Logo logos[] = {{348, 145, 300, 120, 0.3f, "assets/images/open_gl.png"}, {1001, 304, 300, 90, 0.7f, "assets/images/sfml.png"}};
    for (int i = 0; i < 2; ++i) {
        // The title holds index 0, so logo i sits at i + 1.
        const Collections2d::Object& object = objects[static_cast<std::size_t>(i) + 1];
        auto image = dynamic_cast<Collections2d::Image*>(object.mesh.get());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->path, logos[i].path);
        EXPECT_EQ(image->right, logos[i].right);
        EXPECT_EQ(image->bottom, logos[i].bottom);
        EXPECT_EQ(image->width, logos[i].width);
        EXPECT_EQ(image->height, logos[i].height);
        EXPECT_EQ(image->alpha, 0.f);
        EXPECT_EQ(object.transform.position.y, logos[i].y);
        EXPECT_EQ(object.transform.align, 1);
    }
    // Both logos were preloaded, sfml first.
    EXPECT_EQ(out.find("loading texture assets/images/sfml.png.\nTexture loaded successfully!\n"
                       "loading texture assets/images/open_gl.png.\nTexture loaded successfully!\n"),
        0u)
        << out;
}

// Runs the timeline once from start to end and compares only at the listed steps. The title
// brightens over steps 0 to 100 and darkens to 200, changes its text at 201 while black, then
// repeats the fade up to 400. The logos rise from 401 to 500 and fall back by 600.
TEST(Intro, TimelineFadesTitleNameAndLogos)
{
    introSetup();
    struct Row {
        int step;
        float grey;       // title colour after the step
        const char* text;
        float alpha;      // both logos after the step
    };
    // The rows sit at the edges and middles of the fades, where an off-by-one step would show. A
    // fade moves by a hundredth per step: the title is at 0.5 at step 50, and the logos, on a
    // scale to 255, are at 2.55 at step 401 and 127.5 at step 450.
    const Row rows[] = {
        {0, 0.f, "By Corvanth", 0.f},
        {50, 0.5f, "By Corvanth", 0.f},
        {100, 1.f, "By Corvanth", 0.f},
        {101, 0.99f, "By Corvanth", 0.f},
        {200, 0.f, "By Corvanth", 0.f},
        {201, 0.f, "Brasslark", 0.f},
        {202, 0.02f, "Brasslark", 0.f},
        {300, 1.f, "Brasslark", 0.f},
        {301, 0.99f, "Brasslark", 0.f},
        {400, 0.f, "Brasslark", 0.f},
        {401, 0.f, "Brasslark", 2.55f},
        {450, 0.f, "Brasslark", 127.5f},
        {500, 0.f, "Brasslark", 255.f},
        {501, 0.f, "Brasslark", 252.45f},
        {600, 0.f, "Brasslark", 0.f},
    };
    // The map holds pointers into the table above, which must therefore outlive it.
    std::map<int, const Row*> byStep;
    for (const Row& row : rows)
        byStep[row.step] = &row;

    IntroState state;
    for (int step = 0; step <= 600; ++step) {
        // Checked before the call, so that a row describes the state after exactly that step has
        // run and the counter is known to advance by one per call.
        ASSERT_EQ(state.step, step);
        ASSERT_TRUE(introStep(state)) << "step " << step;
        const auto found = byStep.find(step);
        if (found == byStep.end())
            continue;
        const Row& row = *found->second;
        const Collections2d::Texture::Color c = registered("titulo1").texture.color;
        // Greys such as 0.99 have no exact float value, hence the tolerance. The three channels
        // are compared with each other exactly, as they must carry the same number.
        EXPECT_NEAR(c.r, row.grey, 1e-6) << "step " << step;
        EXPECT_EQ(c.r, c.g);
        EXPECT_EQ(c.r, c.b);
        // The title fades by going black; its own alpha stays at 1 throughout.
        EXPECT_EQ(c.a, 1.f);
        EXPECT_EQ(titleText(), row.text) << "step " << step;
        EXPECT_NEAR(imageAlpha("imagem1"), row.alpha, 1e-4) << "step " << step;
        EXPECT_EQ(imageAlpha("imagem1"), imageAlpha("imagem2"));
        EXPECT_EQ(registered("imagem1").texture.color.a, 1.f) << "the logos fade by alpha, not colour";
    }
    // Step 601 ends the timeline and changes nothing: 601 steps were taken.
    const IntroState before = state;
    EXPECT_FALSE(introStep(state));
    EXPECT_EQ(state.step, before.step);
    EXPECT_EQ(state.fade, before.fade);
    EXPECT_EQ(state.step, 601);
}

// A step looks its objects up by name, so emptying the canvas after set-up must cost only three
// messages: the changes go to the fallback object and the step still counts as taken.
TEST(Intro, StepsOnMissingObjectsLandOnTheFallback)
{
    introSetup();
    Engine::c2d.gui.deleteAll();
    IntroState state;
    // Started after set-up, so the texture loading messages stay out of the text compared below.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(introStep(state));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "err Obj titulo1 not found\nerr Obj imagem1 not found\nerr Obj imagem2 not found\n");
    // The fallback must not have been added to the canvas by being looked up.
    EXPECT_TRUE(Engine::c2d.gui.objects.empty());
}

// The request is already there when the intro starts, so its loop must check it before the first
// step. Step 0 would turn the title black, so a red of 1 afterwards shows that no step ran.
TEST(Intro, EndsAtOnceWhenAskedToQuit)
{
    Engine::quitForce = true;
    EXPECT_EQ(intro(engine), 0);
    // The flag is static: left set, it would also stop loops that later tests run in the same
    // process.
    Engine::quitForce = false;
    // Set-up happened, no step ran: the title is still white.
    EXPECT_EQ(registered("titulo1").texture.color.r, 1.f);
}

// ---------------------------------------------------------------------------
// Walk scene

class Walk : public ::testing::Test {
protected:
    // The order matters. Input is cleared and the mouse placed before set-up, because set-up
    // remembers the mouse position as the starting point for turning. The camera is zeroed after
    // it, so that each test starts from a known pose whatever set-up chose.
    void SetUp() override
    {
        Engine::width = 800;
        Engine::height = 600;
        Engine::window.create(sf::VideoMode(800, 600), "walk");
        ASSERT_TRUE(Engine::window.isOpen());
        engine.clearInput();
        engine.mousePosition = {100, 100};
        state = walkSetup(engine);
        camera().position = {0, 0, 0};
        camera().pitch = 0;
        camera().yaw = 0;
        camera().roll = 0;
    }
    void TearDown() override { Engine::window.close(); }

    // Returns a reference, so tests can put the shared camera into a pose directly and read what a
    // step made of it.
    static Collections3d::Camera& camera() { return Engine::c3d.world.camera; }
    // One step as the loop runs it after a poll.
    bool step(const WalkKeys& keys) { return walkStep(state, engine, keys); }

    WalkState state;
};

TEST_F(Walk, SetUpBuildsTheSceneAndRemembersTheMouse)
{
    EXPECT_EQ(state.previousMouse.x, 100);
    EXPECT_EQ(state.previousMouse.y, 100);
    EXPECT_EQ(state.sensitivity, 1.f);
    EXPECT_EQ(state.speed, 0.3f);

    ASSERT_EQ(Engine::c2d.gui.objects.size(), 1u);
    const Collections2d::Object& hint = Engine::c2d.gui.objects[0];
    EXPECT_EQ(hint.name, "aviso");
    auto text = dynamic_cast<Collections2d::Text*>(hint.mesh.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "Esc para sair.");
    EXPECT_EQ(text->characterSize, 20);
    EXPECT_EQ(text->fontPath, "fonts/arial.ttf");
    EXPECT_EQ(hint.transform.position.x, 0.1f);
    EXPECT_EQ(hint.transform.position.y, 0.1f);
    EXPECT_EQ(hint.transform.align, 0);

    const auto& objects = Engine::c3d.world.scene.objects;
    // Stops the test here if the count is wrong, as the checks below index all three objects.
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_TRUE(Engine::c3d.world.scene.lights.empty());
    EXPECT_EQ(objects[0].name, "cubo1");
    EXPECT_NE(dynamic_cast<Collections3d::Cube*>(objects[0].mesh.get()), nullptr);
    EXPECT_EQ(objects[0].texture->path, "assets/images/check_uv_map.png");
    EXPECT_EQ(objects[1].name, "cubo2");
    EXPECT_EQ(objects[1].transform.position.y, -2.f);
    EXPECT_EQ(objects[1].transform.scale.x, 5.f);
    EXPECT_EQ(objects[1].transform.scale.y, 1.f);
    EXPECT_EQ(objects[1].transform.scale.z, 5.f);
    // The floor cube has a colour and no image, so both halves are checked: the red value here and
    // the absence of a texture on the next line.
    EXPECT_EQ(objects[1].texture->color.r, 0.2f);
    EXPECT_FALSE(objects[1].texture->hasTexture());
    EXPECT_EQ(objects[2].name, "esfera1");
    auto sphere = dynamic_cast<Collections3d::Sphere*>(objects[2].mesh.get());
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->getResolution(), 32);
    EXPECT_EQ(objects[2].transform.position.x, 3.f);
    EXPECT_EQ(objects[2].texture->color.b, 1.f);
    EXPECT_EQ(objects[2].texture->color.r, 0.f);
    // The preload does not enter the cache: the cube's first frame loads it again.
    EXPECT_TRUE(Engine::c3d.textures.empty());
}

namespace {

// Everything of both canvases that reaches the screen, as text.
std::string drawnScene()
{
    // The stream keeps its default six significant digits, so two scenes that differ by less than
    // that give the same text.
    std::ostringstream out;
    // Objects are written in list order, so the same objects registered in another order also
    // count as a difference.
    for (const Collections2d::Object& o : Engine::c2d.gui.objects) {
        const Collections2d::Transform& t = o.transform;
        out << "2d " << o.name << " at " << t.position.x << " " << t.position.y << " " << t.position.z << " turned "
            << t.rotation.z << " align " << t.align << " colour " << o.texture.color.r << " " << o.texture.color.g
            << " " << o.texture.color.b << " " << o.texture.color.a;
        if (auto text = dynamic_cast<const Collections2d::Text*>(o.mesh.get()))
            out << " text '" << text->text << "' " << text->characterSize << " " << text->fontPath;
        out << "\n";
    }
    const Collections3d::Scene& scene = Engine::c3d.world.scene;
    out << scene.lights.size() << " lights\n";
    for (const Collections3d::Object& o : scene.objects) {
        const Collections3d::Transform& t = o.transform;
        out << "3d " << o.name << " parent '" << o.parent << "' visible " << o.visible << " at " << t.position.x
            << " " << t.position.y << " " << t.position.z << " scale " << t.scale.x << " " << t.scale.y << " "
            << t.scale.z << " turned " << t.rotation.x << " " << t.rotation.y << " " << t.rotation.z;
        if (dynamic_cast<const Collections3d::Cube*>(o.mesh.get()))
            out << " cube";
        else if (auto sphere = dynamic_cast<const Collections3d::Sphere*>(o.mesh.get()))
            out << " sphere " << sphere->resolution;
        // An object without a surface adds nothing to its line, which still tells it apart from
        // one that has a surface.
        if (const Collections3d::Texture* surface = o.texture.get())
            out << " surface " << surface->color.r << " " << surface->color.g << " " << surface->color.b << " "
                << surface->color.a << " '" << surface->path << "' " << surface->variant;
        out << "\n";
    }
    return out.str();
}

} // namespace

// The engine's tests draw their own copy of the walk scene; it must stay
// the one the game builds.
TEST_F(Walk, EngineTestsCopyOfTheSceneIsTheGames)
{
    // The game's scene is turned into text before the copy is built, because both go into the same
    // shared canvases.
    const std::string game = drawnScene();
    walk_scene::build();
    EXPECT_EQ(drawnScene(), game);
    EXPECT_TRUE(Engine::c3d.textures.empty());
}

// Yaw 0 faces down negative z and yaw 90 faces positive x. Each key adds its own 0.3 along its
// direction, so opposite keys cancel, and W with D moves 0.3 on both axes, which is a longer step
// than one key alone.
TEST_F(Walk, KeysMoveOnTheGroundPlaneRelativeToTheHeading)
{
    struct Case {
        const char* what;
        float yaw;
        WalkKeys keys;
        v3f move;
    };
    WalkKeys w, ws, wd, upDown, s, a, up;
    w.forward = true;
    ws.forward = ws.back = true;
    wd.forward = wd.right = true;
    upDown.up = upDown.down = true;
    s.back = true;
    a.left = true;
    up.up = true;
    const Case cases[] = {
        {"W at yaw 0", 0, w, {0, 0, -0.3f}},
        {"W at yaw 90", 90, w, {0.3f, 0, 0}},
        {"S at yaw 0", 0, s, {0, 0, 0.3f}},
        {"A at yaw 0", 0, a, {-0.3f, 0, 0}},
        {"W and S cancel", 30, ws, {0, 0, 0}},
        {"W and D add up", 0, wd, {0.3f, 0, -0.3f}},
        {"Space rises", 45, up, {0, 0.3f, 0}},
        {"Space and Left Shift cancel", 0, upDown, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Starting away from the origin shows that a step adds to the position instead of setting
        // it. Resetting it for each case keeps the moves from piling up.
        camera().position = {1, 2, 3};
        camera().yaw = c.yaw;
        ASSERT_TRUE(step(c.keys));
        // Sine and cosine leave small remainders, such as a cosine of 90 degrees that is not quite
        // 0, so the position is compared with a tolerance.
        EXPECT_NEAR(camera().position.x, 1 + c.move.x, 1e-5) << c.what;
        EXPECT_NEAR(camera().position.y, 2 + c.move.y, 1e-5) << c.what;
        EXPECT_NEAR(camera().position.z, 3 + c.move.z, 1e-5) << c.what;
    }
}

// At sensitivity 1, 90 pixels turn the camera by 90 degrees. Turning first would send W along
// positive x; the expected move is -0.3 on z, the old heading, with the new yaw in force only
// afterwards.
TEST_F(Walk, MovementUsesTheHeadingFromBeforeTheTurn)
{
    WalkKeys w;
    w.forward = true;
    engine.mousePosition = {state.previousMouse.x + 90, state.previousMouse.y};
    ASSERT_TRUE(step(w));
    EXPECT_NEAR(camera().position.x, 0.f, 1e-6);
    EXPECT_NEAR(camera().position.z, -0.3f, 1e-6);
    EXPECT_EQ(camera().yaw, 90.f);
}

TEST_F(Walk, MouseTurnsAndAnglesWrapIntoOneTurn)
{
    struct Case {
        const char* what;
        float pitch, yaw, roll;
        sf::Vector2i delta;
        float pitchAfter, yawAfter, rollAfter;
    };
    // Moving right adds to yaw and moving up takes from pitch: 355 + 10 = 365 wraps to 5, and 2 -
    // 5 = -3 wraps to 357. The last row lands on 360 exactly for both angles, which must come out
    // as 0.
    const Case cases[] = {
        {"right and up across zero", 2, 355, 0, {10, -5}, 357, 5, 0},
        {"no mouse events", 12, 34, 0, {0, 0}, 12, 34, 0},
        {"roll is only wrapped", 0, 0, 725, {0, 0}, 0, 0, 5},
        {"negative roll", 0, 0, -30, {0, 0}, 0, 0, 330},
        {"a whole turn", 0, 10, 0, {350, 360}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        camera().pitch = c.pitch;
        camera().yaw = c.yaw;
        camera().roll = c.roll;
        // Offset from the position the last step remembered, since the state carries over from
        // case to case and only the difference turns the camera.
        engine.mousePosition = {state.previousMouse.x + c.delta.x, state.previousMouse.y + c.delta.y};
        ASSERT_TRUE(step(WalkKeys()));
        EXPECT_FLOAT_EQ(camera().pitch, c.pitchAfter) << c.what;
        EXPECT_FLOAT_EQ(camera().yaw, c.yawAfter) << c.what;
        EXPECT_FLOAT_EQ(camera().roll, c.rollAfter) << c.what;
        // The step must take over the new position, or the same movement would turn the camera
        // again on the next one.
        EXPECT_EQ(state.previousMouse.x, engine.mousePosition.x) << c.what;
    }
}

TEST(WrapAngle, BringsEveryAngleIntoZeroTo360)
{
    // The range includes 0 and excludes 360. Several turns are taken off or added at once: 725 -
    // 720 = 5 and -725 + 1080 = 355. For -1e-7, adding 360 rounds to exactly 360 in a float, so
    // that result has to be brought down to 0 as well.
    const float cases[][2] = {{0, 0}, {359.5f, 359.5f}, {360, 0}, {725, 5}, {-30, 330}, {-360, 0}, {-1e-7f, 0}, {-725, 355}};
    for (const auto& c : cases) {
        // Copied because the angle is wrapped in place, and the original is still needed for the
        // message.
        float a = c[0];
        wrapAngle(a);
        EXPECT_FLOAT_EQ(a, c[1]) << c[0];
        EXPECT_GE(a, 0.f);
        EXPECT_LT(a, 360.f);
    }
}

// 400 steps go past a full turn, so a rotation wrapped like the camera's angles would read 40.
// Whole degrees add up exactly in a float, which allows the exact comparison.
TEST_F(Walk, CubeSpinsOneDegreePerStepWithoutBound)
{
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(step(WalkKeys()));
    const v3f r = Engine::c3d.world.scene.getObject("cubo1").transform.rotation;
    EXPECT_EQ(r.x, 400.f);
    EXPECT_EQ(r.y, 400.f);
    EXPECT_EQ(r.z, 400.f);
}

// A mouse movement and a held W are both waiting when Escape arrives, so the step has something to
// apply on each path. It must return false with the camera and the cube untouched.
TEST_F(Walk, EscapeLeavesBeforeAnythingMoves)
{
    sf::Event escape;
    escape.type = sf::Event::KeyPressed;
    escape.key = sf::Event::KeyEvent{sf::Keyboard::Escape, false, false, false, false};
    engine.handleEvent(escape);
    engine.mousePosition = {state.previousMouse.x + 50, state.previousMouse.y};
    WalkKeys w;
    w.forward = true;
    EXPECT_FALSE(step(w));
    EXPECT_EQ(camera().position.z, 0.f);
    EXPECT_EQ(camera().yaw, 0.f);
    EXPECT_EQ(Engine::c3d.world.scene.getObject("cubo1").transform.rotation.x, 0.f);
    // The engine is shared, so the pressed Escape is dropped here before other tests use it.
    engine.clearInput();
}

// The fixture has already built the scene once, so three objects, not six, show that setting up
// again replaces it. A step would turn the cube by one degree, so a rotation of 0 shows that none
// ran.
TEST_F(Walk, SceneWithAQuitRequestSetsUpAndTakesNoStep)
{
    Engine::quitForce = true;
    EXPECT_EQ(jogo(engine), 0);
    Engine::quitForce = false;
    EXPECT_EQ(Engine::c3d.world.scene.objects.size(), 3u);
    EXPECT_EQ(Engine::c3d.world.scene.getObject("cubo1").transform.rotation.x, 0.f);
}
