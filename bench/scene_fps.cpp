// Frames per second of the engine in fixed scenes, one scene per run. The
// limit program (limit_crowd, crowds only) and the peer programs
// (peer_irrlicht, peer_ogre) take the same command line and build the same
// scenes; scripts/bench-peer runs them in turn.
//   scene_fps [--screenshot FILE] [--frozen] crowd N SECONDS | pivots N SECONDS | walk-start SECONDS
//             | walk-facing SECONDS | model FILE.obj SECONDS
//             | characters N FILE SECONDS | fog-sky SECONDS | particles N SECONDS
//             | shaded N SECONDS | monitor N SECONDS | crowd-post N SECONDS
//             | shadows N SECONDS | unshadowed N SECONDS
// Runs the scene's loop as the game's scenes do, uncounted for the first
// second, then counts frames for SECONDS and prints one line
// "fps=... frames=... seconds=... cpu_ms_per_frame=..." (the processor time
// of every thread of the process per frame; the model scene adds the load time of
// the file, the peak resident memory after it and the triangle count; the
// particle scene the particles alive at the end). Run from the repository root (fonts and
// assets are found by relative path) under X.
#include "bench/characters_layout.h"
#include "bench/crowd.h"
#include "bench/looks.h"
#include "bench/outdoor.h"
#include "bench/peak_memory.h"
#include "bench/process_usage.h"
#include "bench/scene_args.h"
#include "game.h"

#include "tools/xdriver.h"

#include <brasslark/model.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void openWindow()
{
    Engine::width = 800;
    Engine::height = 600;
    Engine::fullscreen = false;
    Engine::showFPS = true;
    Engine::windowName = "Brasslark scene_fps";
    engine.setStep(16);
    engine.start();
    engine.nextStep();
}

// The walk scene's spin with no input: what walkStep does to the world when
// no key is held and the mouse stays still. walkStep itself would also turn
// the camera by whatever pointer motion the window system reports (the
// set-up's own cursor warp among it), and the view must stay put.
void spinWalkCube()
{
    Collections3d::Object& cube = Engine::c3d.world.scene.getObject("cubo1");
    cube.transform.rotation.x += 1.f;
    cube.transform.rotation.y += 1.f;
    cube.transform.rotation.z += 1.f;
}

void walkFacingCamera()
{
    Collections3d::Camera& camera = Engine::c3d.world.camera;
    camera.position = {0, 0, -10};
    camera.yaw = 180;
    camera.pitch = 10;
    camera.roll = 0;
}

// One turn of a scene loop: a step when one is due, then a frame.
void turn(const std::function<void()>& step)
{
    if (engine.isStepped()) {
        engine.pollEvents();
        step();
        engine.nextStep();
        Engine::c2d.update();
        Engine::c3d.update();
    }
    Engine::display();
}

// The last presented frame as it is on screen, read from the X server.
bool saveScreen(const std::string& path)
{
    xdriver::Display x;
    if (!x.ok())
        return false;
    // Give the server the frame that was just swapped in.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return x.capture(Engine::window.getSystemHandle()).saveToFile(path);
}

} // namespace

int main(int argc, char** argv)
{
    const sceneargs::Args args = sceneargs::parse(argc, argv);
    if (!args.error.empty()) {
        std::fprintf(stderr, "scene_fps: %s\n%s", args.error.c_str(), sceneargs::usage());
        return 2;
    }
    openWindow();
    std::function<void()> step;
    std::string extra;
    switch (args.scene) {
    case sceneargs::Scene::crowd:
        crowd::setUp(args.count);
        step = crowd::step;
        break;
    case sceneargs::Scene::pivots:
        crowd::setUpOnPivots(args.count);
        step = crowd::step;
        break;
    case sceneargs::Scene::walkStart:
        // The camera stays as the program starts it, as the game enters the scene.
        walkSetup(engine);
        step = spinWalkCube;
        break;
    case sceneargs::Scene::walkFacing:
        walkSetup(engine);
        walkFacingCamera();
        step = spinWalkCube;
        break;
    case sceneargs::Scene::characters: {
        // N walking figures on a grid, each its own way into the walk, the
        // walk scene's hint; the animations move on with every step.
        walkSetup(engine);
        Engine::c3d.world.scene.clearAll();
        if (!Collections3d::loadModel(args.modelPath)) {
            std::fprintf(stderr, "scene_fps: cannot load %s\n", args.modelPath.c_str());
            return 1;
        }
        auto model = std::make_shared<Collections3d::Model>();
        model->path = args.modelPath;
        auto surface = std::make_shared<Collections3d::Texture>();
        for (int i = 0; i < args.count; ++i) {
            const characters::Spot spot = characters::spot(i, args.count);
            Collections3d::Object figure;
            figure.name = "figure";
            figure.mesh = model;
            figure.texture = surface;
            figure.transform.position = {spot.x, 0, spot.z};
            figure.animation.play("walk");
            figure.animation.seek(characters::phase(i));
            Engine::c3d.world.scene.add(figure);
        }
        const characters::Camera view = characters::camera(args.count);
        Collections3d::Camera& camera = Engine::c3d.world.camera;
        camera.position = {view.x, view.y, view.z};
        camera.pitch = view.pitch;
        camera.yaw = 0;
        camera.roll = 0;
        step = [] {};
        break;
    }
    case sceneargs::Scene::model: {
        // The walk scene's hint and camera, the model where its cube stands.
        walkSetup(engine);
        Engine::c3d.world.scene.clearAll();
        walkFacingCamera();
        const Clock::time_point start = Clock::now();
        const std::shared_ptr<const Collections3d::ModelData> data = Collections3d::loadModel(args.modelPath);
        const double loadMs = secondsSince(start) * 1000.0;
        if (!data) {
            std::fprintf(stderr, "scene_fps: cannot load %s\n", args.modelPath.c_str());
            return 1;
        }
        const double peak = peakResidentMiB();
        auto model = std::make_shared<Collections3d::Model>();
        model->path = args.modelPath;
        Collections3d::Object object;
        object.name = "cubo1";
        object.mesh = model;
        object.texture = std::make_shared<Collections3d::Texture>();
        Engine::c3d.world.scene.add(object);
        step = spinWalkCube;
        char text[160];
        std::snprintf(text, sizeof text, " load_ms=%.1f peak_rss_mib=%.1f triangles=%zu", loadMs, peak, data->triangleCount());
        extra = text;
        break;
    }
    case sceneargs::Scene::fogSky:
        outdoor::setUpFogSky();
        step = outdoor::stepFogSky;
        break;
    case sceneargs::Scene::particles:
        outdoor::setUpParticles(args.count);
        step = outdoor::stepParticles;
        break;
    case sceneargs::Scene::shaded:
        looks::setUpShaded(args.count);
        step = looks::step;
        break;
    case sceneargs::Scene::monitor:
        looks::setUpMonitor(args.count);
        step = looks::step;
        break;
    case sceneargs::Scene::crowdPost:
        looks::setUpPost(args.count);
        step = looks::step;
        break;
    case sceneargs::Scene::shadows:
    case sceneargs::Scene::unshadowed:
        looks::setUpShadows(args.count, args.scene == sceneargs::Scene::shadows);
        step = looks::step;
        break;
    }
    if (args.frozen)
        step = [] {};

    const Clock::time_point warmUp = Clock::now();
    while (!engine.quit() && secondsSince(warmUp) < sceneargs::warmUpFor(args.scene))
        turn(step);
    long frames = 0;
    const ProcessUsage used = ProcessUsage::now();
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    while (!engine.quit() && elapsed < args.seconds) {
        turn(step);
        ++frames;
        elapsed = secondsSince(start);
    }
    if (engine.quit()) {
        std::fprintf(stderr, "scene_fps: the window closed before the measurement ended\n");
        return 1;
    }
    if (!args.screenshot.empty() && !saveScreen(args.screenshot)) {
        std::fprintf(stderr, "scene_fps: cannot write %s\n", args.screenshot.c_str());
        return 1;
    }
    if (args.scene == sceneargs::Scene::particles)
        extra += " particles=" + std::to_string(outdoor::liveParticles());
    std::printf("fps=%.2f frames=%ld seconds=%.3f%s", static_cast<double>(frames) / elapsed, frames, elapsed, extra.c_str());
    printUsagePerFrame(used, frames);
    std::printf(" drawn=%d\n", Engine::c3d.stats.drawn);
    engine.exit();
    return 0;
}
