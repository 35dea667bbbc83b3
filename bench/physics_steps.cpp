// Physics steps per second of the engine in the falling scenes of
// pile_layout.h; peer_bullet builds the same bodies in Bullet alone and
// prints the same line, and scripts/bench-physics runs the two in turn.
//   physics_steps boxes N | crowd N
//     Scene::stepPhysics(1/60) pile::warmUpSteps times untimed, then
//     pile::countedSteps times timed, no window; prints
//     "steps_per_s=... steps=... seconds=... cpu_ms_per_step=... bodies=...
//     awake=... checksum=...", the checksum the sum of the dynamic bodies'
//     coordinates at the end (equal to the peer's when both simulated the
//     same world).
//   physics_steps --draw SECONDS boxes N | crowd N
//     The same scene drawn by Canvas3D in the game's loop, physics moved on
//     by Canvas3D::update() at every step; the first second uncounted, then
//     "fps=... frames=... seconds=... cpu_ms_per_frame=... faults_per_frame=...
//     drawn=... awake=...". Run from the repository root under X.
#include "bench/crowd.h"
#include "bench/pile_layout.h"
#include "bench/process_usage.h"

#include <brasslark/engine.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

Engine engine;

namespace {

namespace c3 = Collections3d;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Surfaces {
    std::shared_ptr<c3::Texture> cube, sphere, floor;
};

std::shared_ptr<c3::Body> dynamicBody(c3::BodyShape shape, v3f extents)
{
    auto body = std::make_shared<c3::Body>();
    body->kind = c3::BodyKind::Dynamic;
    body->mass = pile::mass;
    // Sizes given rather than fitted, so that the peer's shapes are the same
    // to the last bit.
    body->shape = shape;
    body->extents = extents;
    body->friction = pile::friction;
    body->restitution = pile::restitution;
    body->linearDamping = pile::linearDamping;
    body->angularDamping = pile::angularDamping;
    return body;
}

// The floor first, then the falling bodies in the layout's order: the order
// the peer adds them to its world.
void build(c3::Scene& scene, bool ofCrowd, int count, const Surfaces& surfaces)
{
    scene.clearAll();
    scene.physics.gravity = {0, pile::gravity, 0};
    scene.physics.subStep = pile::subStep;
    auto cube = std::make_shared<c3::Cube>();
    auto sphere = std::make_shared<c3::Sphere>();
    sphere->setResolution(crowd::sphereResolution);
    scene.objects.reserve(static_cast<std::size_t>(count) + 1);

    const float half = pile::floorHalf(count, ofCrowd);
    c3::Object floor;
    floor.name = "floor";
    floor.mesh = cube;
    floor.texture = surfaces.floor;
    floor.transform.position = {0, -pile::floorHalfHeight, 0};
    floor.transform.scale = {half, pile::floorHalfHeight, half};
    floor.body = std::make_shared<c3::Body>();
    floor.body->kind = c3::BodyKind::Static;
    floor.body->shape = c3::BodyShape::Box;
    floor.body->extents = {half, pile::floorHalfHeight, half};
    floor.body->friction = pile::friction;
    floor.body->restitution = pile::restitution;
    scene.add(std::move(floor));

    for (int i = 0; i < count; ++i) {
        c3::Object object;
        const bool isCube = !ofCrowd || crowd::isCube(i);
        const pile::Spot spot = ofCrowd ? pile::crowdSpot(i, count) : pile::box(i, count);
        object.name = (ofCrowd ? "crowd" : "box") + std::to_string(i);
        object.mesh = isCube ? std::shared_ptr<c3::Mesh>(cube) : sphere;
        object.texture = isCube ? surfaces.cube : surfaces.sphere;
        object.transform.position = {spot.x, spot.y, spot.z};
        object.transform.rotation = {spot.angle, spot.angle, spot.angle};
        if (ofCrowd) {
            object.body = isCube ? dynamicBody(c3::BodyShape::Box, {pile::crowdCubeHalf, pile::crowdCubeHalf, pile::crowdCubeHalf})
                                 : dynamicBody(c3::BodyShape::Sphere, {pile::crowdSphereRadius, 0, 0});
        } else {
            object.transform.scale = {pile::boxHalf, pile::boxHalf, pile::boxHalf};
            object.body = dynamicBody(c3::BodyShape::Box, {pile::boxHalf, pile::boxHalf, pile::boxHalf});
        }
        scene.add(std::move(object));
    }
}

int awake(const c3::Scene& scene)
{
    int n = 0;
    for (const c3::Object& o : scene.objects)
        if (o.body && o.body->kind == c3::BodyKind::Dynamic && !o.body->asleep)
            ++n;
    return n;
}

double checksum(const c3::Scene& scene)
{
    double sum = 0;
    for (const c3::Object& o : scene.objects)
        if (o.body && o.body->kind == c3::BodyKind::Dynamic)
            sum += static_cast<double>(o.transform.position.x) + o.transform.position.y + o.transform.position.z;
    return sum;
}

int measureSteps(bool ofCrowd, int count)
{
    c3::Scene scene;
    build(scene, ofCrowd, count, {});
    for (int i = 0; i < pile::warmUpSteps; ++i)
        scene.stepPhysics(pile::step);
    const ProcessUsage used = ProcessUsage::now();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < pile::countedSteps; ++i)
        scene.stepPhysics(pile::step);
    const double elapsed = secondsSince(start);
    const double cpu = ProcessUsage::now().cpuSeconds - used.cpuSeconds;
    std::printf("steps_per_s=%.2f steps=%d seconds=%.4f cpu_ms_per_step=%.3f bodies=%d awake=%d checksum=%.17g\n",
        pile::countedSteps / elapsed, pile::countedSteps, elapsed, cpu * 1000 / pile::countedSteps, count,
        awake(scene), checksum(scene));
    return 0;
}

int measureFrames(bool ofCrowd, int count, double seconds)
{
    Engine::width = 800;
    Engine::height = 600;
    Engine::fullscreen = false;
    Engine::showFPS = true;
    Engine::windowName = "Brasslark physics_steps";
    engine.setStep(16);
    engine.start();
    engine.nextStep();

    // The crowd's own surfaces and camera, then its objects lifted onto bodies.
    crowd::setUp(0);
    Surfaces surfaces;
    surfaces.cube = std::make_shared<c3::Texture>();
    surfaces.cube->setTexture(crowd::cubeImage, 0);
    surfaces.sphere = std::make_shared<c3::Texture>();
    surfaces.sphere->setColor(3);
    surfaces.floor = std::make_shared<c3::Texture>();
    c3::World& world = Engine::c3d.world;
    build(world.scene, ofCrowd, count, surfaces);
    Engine::c3d.stepSeconds = static_cast<float>(pile::step);
    if (!ofCrowd) {
        // From the side and above, the whole pile in view.
        const float reach = static_cast<float>(pile::side(count)) * pile::boxSpacing;
        world.camera.position = {0, reach * 0.9f, -reach * 1.6f};
        world.camera.lookAt({0, pile::lowest, 0});
    }

    auto turn = [] {
        if (engine.isStepped()) {
            engine.pollEvents();
            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();
        }
        Engine::display();
    };
    const Clock::time_point warmUp = Clock::now();
    while (!engine.quit() && secondsSince(warmUp) < 1.0)
        turn();
    long frames = 0;
    const ProcessUsage used = ProcessUsage::now();
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    while (!engine.quit() && elapsed < seconds) {
        turn();
        ++frames;
        elapsed = secondsSince(start);
    }
    if (engine.quit()) {
        std::fprintf(stderr, "physics_steps: the window closed before the measurement ended\n");
        return 1;
    }
    std::printf("fps=%.2f frames=%ld seconds=%.3f", static_cast<double>(frames) / elapsed, frames, elapsed);
    printUsagePerFrame(used, frames);
    std::printf(" drawn=%d awake=%d\n", Engine::c3d.stats.drawn, awake(world.scene));
    engine.exit();
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: physics_steps [--draw SECONDS] boxes N | crowd N\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int at = 1;
    double seconds = 0;
    if (at < argc && std::string(argv[at]) == "--draw") {
        if (at + 1 >= argc)
            return usage();
        seconds = std::strtod(argv[at + 1], nullptr);
        if (!(seconds > 0))
            return usage();
        at += 2;
    }
    if (argc - at != 2)
        return usage();
    const std::string scene = argv[at];
    const int count = std::atoi(argv[at + 1]);
    if ((scene != "boxes" && scene != "crowd") || count < 1 || count > 1000000)
        return usage();
    return seconds > 0 ? measureFrames(scene == "crowd", count, seconds) : measureSteps(scene == "crowd", count);
}
