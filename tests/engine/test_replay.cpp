// Record and replay in the engine: a small scene played from a script and
// recorded, then replayed with the same step-by-step state, and replayed
// with its logic altered, which the replay names at the right step.
#include <brasslark/engine.h>

#include "tests/support/said_lines.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace c3 = Collections3d;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSteps = 90;

// Every input a game can get, by step: keys, the live key query, the
// cursor and its movement, buttons, wheel, text, a gamepad.
const char* const kScript =
    "# the tiny scene's session\n"
    "at 3 press W\n"
    "at 5 nudge 30 0\n"
    "at 10 press Space\n"
    "at 12 move 130 50\n"
    "at 15 release Space\n"
    "at 20 release W\n"
    "at 25 press mouse Left\n"
    "at 26 release mouse Left\n"
    "at 30 wheel 2\n"
    "at 31 text \"hi\"\n"
    "at 35 pad 0 connect\n"
    "at 36 pad 0 axis X 80\n"
    "at 37 pad 0 press 3\n"
    "at 45 pad 0 release 3\n";

void write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The scene: a box walked with W and tinted while Space is held (asked of
// the keyboard itself), a ball a gamepad pushes, sparks from an emitter
// (seeded by the engine), the camera turned by the mouse, a score line of
// clicks, wheel and text, and a pointer where the cursor is.
struct Tiny {
    int clicks = 0;
    float wheel = 0;
    std::string typed;

    void build()
    {
        c3::Scene& scene = Engine::c3d.world.scene;
        scene.clearAll();
        Engine::c2d.gui.deleteAll();
        Engine::c3d.world.camera = c3::Camera();
        auto cube = std::make_shared<c3::Cube>();
        c3::Object box;
        box.name = "box";
        box.mesh = cube;
        box.texture = std::make_shared<c3::Texture>();
        scene.add(box);
        c3::Object ball = box;
        ball.name = "ball";
        ball.texture = std::make_shared<c3::Texture>();
        ball.transform.position = {3, 0, 0};
        scene.add(ball);
        // A walking figure and a crate that falls onto a floor and is
        // knocked about by clicks: animations and physics replay too.
        auto walker = std::make_shared<c3::Model>();
        walker->path = "assets/models/walker.gltf";
        c3::Object figure;
        figure.name = "figure";
        figure.mesh = walker;
        figure.transform.position = {-3, 0, 0};
        figure.animation.play("walk");
        scene.add(figure);
        c3::Object floor = box;
        floor.name = "floor";
        floor.transform.position = {0, -6, 0};
        floor.transform.scale = {8, 1, 8};
        floor.body = std::make_shared<c3::Body>();
        floor.body->kind = c3::BodyKind::Static;
        scene.add(floor);
        c3::Object crate = box;
        crate.name = "crate";
        crate.transform.position = {0, -3, 3};
        crate.transform.scale = {0.5f, 0.5f, 0.5f};
        crate.body = std::make_shared<c3::Body>();
        crate.body->kind = c3::BodyKind::Dynamic;
        crate.body->mass = 2;
        scene.add(crate);
        c3::Emitter sparks;
        sparks.name = "sparks";
        sparks.rate = 50;
        sparks.spread = 90;
        scene.emitters.push_back(sparks);
        Engine::c2d.addText("score", "", {0.05f, 0.05f});
        Engine::c2d.addText("pointer", "+", {0, 0});
    }

    // One step of logic; `alterAt` changes the ball's place in that step (0: never).
    void step(Engine& e, std::uint64_t alterAt = 0)
    {
        c3::Scene& scene = Engine::c3d.world.scene;
        const float dt = Engine::stepSeconds();
        c3::Object& box = scene.objects[0];
        c3::Object& ball = scene.objects[1];
        if (e.input.held(sf::Keyboard::W))
            box.transform.position.z -= 3 * dt;
        box.texture->color.g = e.getKey(sf::Keyboard::Space) ? 0.2f : 1.f;
        Engine::c3d.world.camera.yaw += static_cast<float>(e.input.mouseDelta.x);
        clicks += e.input.pressed(sf::Mouse::Left) ? 1 : 0;
        if (e.input.pressed(sf::Mouse::Left))
            scene.objects[4].body->applyImpulse({1, 8, 0.5f}, {0.1f, 0, 0});
        wheel += e.input.wheel;
        typed += e.input.textUtf8();
        ball.transform.position.x += e.input.gamepadAxis(0, sf::Joystick::X) * dt;
        ball.visible = !e.input.gamepadButton(0, 3);
        if (Engine::steps % 10 == 0)
            ball.transform.rotation.y = static_cast<float>(Engine::random() % 360);
        if (alterAt != 0 && Engine::steps + 1 == alterAt)
            ball.transform.position.y += 0.001f;
        const sf::Vector2i at = e.mouseInWindow();
        Engine::c2d.gui.get("pointer").transform.position = {at.x / 200.f, at.y / 150.f, 0};
        Engine::c2d.gui.textOf("score")->text = std::to_string(clicks) + " " + std::to_string(wheel) + " " + typed;
    }
};

// Plays the scene as a game's loop does until the engine is asked to
// close; the checksum after every step, by step.
struct Played {
    std::vector<std::uint64_t> sums;
    Tiny tiny;
    int framesWithMoreThanOneStep = 0;
};

class Replay : public ::testing::Test {
protected:
    void SetUp() override
    {
        Engine::fullscreen = false;
        Engine::width = 200;
        Engine::height = 150;
        Engine::showFPS = false;
        Engine::fastReplay = true;
        script_ = dir_.file("session.txt");
        recording_ = dir_.file("session.rec");
        write(script_, kScript);
    }

    // start(), then `feed` (a script, a replay, a recording), the start-up
    // step, the scene, and the loop.
    Played play(const std::function<void()>& feed, std::uint64_t alterAt = 0)
    {
        Played run;
        Engine e;
        e.setStep(16);
        Engine::quitForce = false;
        e.start();
        feed();
        e.nextStep();
        run.tiny.build();
        run.sums.push_back(Engine::stateChecksum());
        while (!e.quit()) {
            int stepsThisFrame = 0;
            while (e.isStepped()) {
                e.pollEvents();
                run.tiny.step(e, alterAt);
                e.nextStep();
                Engine::c2d.update();
                Engine::c3d.update();
                run.sums.push_back(Engine::stateChecksum());
                ++stepsThisFrame;
            }
            run.framesWithMoreThanOneStep += stepsThisFrame > 1;
            Engine::display();
        }
        e.exit();
        return run;
    }

    Played recordScripted()
    {
        Engine::seed = 1234;
        Engine::stopAfterSteps = kSteps;
        Played run = play([&] {
            ASSERT_TRUE(Engine::runScript(script_));
            ASSERT_TRUE(Engine::record(recording_));
        });
        Engine::stopAfterSteps = 0;
        Engine::seed = 0;  // the replay must take it from the recording
        return run;
    }

    TempFolder dir_{"replay"};
    std::string script_;
    std::string recording_;
};

} // namespace

TEST_F(Replay, AScriptedSessionReplaysWithTheSameStateEveryStep)
{
    Said said;
    const Played recorded = recordScripted();
    ASSERT_EQ(recorded.sums.size(), kSteps);
    EXPECT_FALSE(Engine::recording());
    // The script reached the game: walked, turned by the nudge, clicked once,
    // scrolled, typed, and the gamepad pushed the ball.
    const c3::Scene& scene = Engine::c3d.world.scene;
    EXPECT_LT(scene.objects[0].transform.position.z, -0.5f);
    EXPECT_EQ(Engine::c3d.world.camera.yaw, 30.f + 30.f);
    EXPECT_GT(scene.objects[1].transform.position.x, 3.1f);
    EXPECT_GT(scene.objects[2].animation.time(), 0.0);
    EXPECT_NE(scene.objects[4].transform.position.x, 0.f);  // the click's impulse
    EXPECT_EQ(recorded.tiny.clicks, 1);
    EXPECT_EQ(recorded.tiny.wheel, 2.f);
    EXPECT_EQ(recorded.tiny.typed, "hi");
    EXPECT_EQ(recorded.framesWithMoreThanOneStep, 0);

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE("replay " + std::to_string(pass + 1));
        const int endsBefore = said.count("ended at step");
        const Played replayed = play([&] { ASSERT_TRUE(Engine::replay(recording_)); });
        EXPECT_EQ(Engine::seed, 1234u);
        EXPECT_FALSE(Engine::replayDivergence()) << said.all();
        EXPECT_EQ(said.count("diverges"), 0) << said.all();
        EXPECT_EQ(said.count("Replay of " + recording_ + " ended at step " + std::to_string(kSteps)), endsBefore + 1) << said.all();
        // One step more than recorded: the step whose poll found the recording at its end.
        ASSERT_EQ(replayed.sums.size(), kSteps + 1);
        for (std::size_t i = 0; i < recorded.sums.size(); ++i)
            EXPECT_EQ(replayed.sums[i], recorded.sums[i]) << "after step " << i + 1;
        EXPECT_EQ(replayed.tiny.typed, "hi");
        EXPECT_EQ(replayed.framesWithMoreThanOneStep, 0);
    }
}

TEST_F(Replay, AlteredLogicIsNamedAtTheStepItFirstShows)
{
    recordScripted();
    for (std::uint64_t alterAt : {2u, 33u}) {
        SCOPED_TRACE("ball moved in step " + std::to_string(alterAt));
        Said said;
        play([&] { ASSERT_TRUE(Engine::replay(recording_)); }, alterAt);
        const std::optional<ReplayDivergence> d = Engine::replayDivergence();
        ASSERT_TRUE(d) << said.all();
        EXPECT_EQ(d->step, alterAt);
        EXPECT_EQ(d->name, "ball");
        EXPECT_EQ(said.count("Replay diverges after step " + std::to_string(alterAt) + ": \"ball\" differs"), 1) << said.all();
        EXPECT_EQ(said.count("diverges"), 1) << said.all();
    }
}

TEST_F(Replay, TheStepsOwnTheClocksWhileARecordingPlays)
{
    recordScripted();
    Engine e;
    e.setStep(16);
    Engine::quitForce = false;
    Engine::showFPS = true;
    e.start();
    ASSERT_TRUE(Engine::replay(recording_));
    e.nextStep();
    Tiny tiny;
    tiny.build();
    int frames = 0;
    while (!e.quit()) {
        while (e.isStepped()) {
            e.pollEvents();
            tiny.step(e);
            e.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();
        }
        Engine::display();
        ++frames;
        EXPECT_EQ(Engine::lastFrameTime(), 0.016);
        EXPECT_DOUBLE_EQ(Engine::secondsSinceStart(), static_cast<double>(Engine::steps) * 0.016);
        EXPECT_EQ(Engine::timeSinceFrame(), 0.0);
        EXPECT_EQ(Engine::now - Engine::started, std::chrono::milliseconds(16 * Engine::steps));
    }
    e.exit();
    // One step a frame after a first frame without one (the start-up step
    // was taken before it), to the step whose poll found the end.
    EXPECT_EQ(frames, static_cast<int>(kSteps) + 1);
    // A second of step time has gone by since the counting began: 63 frames in 1.008 s.
    EXPECT_EQ(Canvas::fps, 62);
    Engine::showFPS = false;
}

TEST_F(Replay, ARecordingOrScriptThatCannotBeUsedIsOneLineAndNothingElse)
{
    const Played recorded = recordScripted();
    std::string whole;
    {
        std::ifstream in(recording_, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(whole.size(), 100u);
    Engine e;
    e.setStep(16);
    Engine::quitForce = false;
    e.start();
    struct Case {
        const char* what;
        std::function<bool()> call;
        std::string line;
    };
    const std::string cut = dir_.file("cut.rec"), foreign = dir_.file("foreign.rec"), bad = dir_.file("bad.txt");
    write(cut, whole.substr(0, whole.size() / 2));
    write(foreign, "# not a recording\n");
    write(bad, "at 1 press W\nat 2 press Wheel\n");
    const Case cases[] = {
        {"record over a file", [&] { return Engine::record(recording_); }, "Cannot record to " + recording_ + ": the file exists"},
        {"record into no folder", [&] { return Engine::record(dir_.file("no/r.rec")); }, "Cannot record to " + dir_.file("no/r.rec") + ": "},
        {"a cut recording", [&] { return Engine::replay(cut); }, "Cannot replay " + cut + ": truncated"},
        {"a foreign file", [&] { return Engine::replay(foreign); }, "Cannot replay " + foreign + ": not a replay file"},
        {"no file", [&] { return Engine::replay(dir_.file("none.rec")); }, "Cannot replay " + dir_.file("none.rec") + ": "},
        {"a bad script line", [&] { return Engine::runScript(bad); }, bad + ":2: no key named \"Wheel\""},
    };
    for (const Case& c : cases) {
        Said said;
        EXPECT_FALSE(c.call()) << c.what;
        ASSERT_EQ(said.lines.size(), 1u) << c.what << "\n" << said.all();
        EXPECT_EQ(said.lines[0].rfind(c.line, 0), 0u) << c.what << ": " << said.lines[0];
        EXPECT_FALSE(Engine::replaying()) << c.what;
        EXPECT_FALSE(Engine::recording()) << c.what;
    }
    // Nothing written over.
    std::ifstream in(recording_, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), whole);
    e.exit();
    (void)recorded;
}
