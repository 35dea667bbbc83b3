// Steps per second of the coins example's scene and step, headless or in a
// window (as the environment says), with the clock taken out of the way:
// every frame takes exactly one step, so the count is what the machine can
// do rather than what real time allows.
//   headless_steps [FRAMES]        (default 2000; run from the repository root)
//   DISPLAY=:0 headless_steps                       a window
//   env -u DISPLAY BRASSLARK_HEADLESS=1 headless_steps   headless
#include <brasslark/engine.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace c3 = Collections3d;

namespace {

// Every object gets a texture of its own, so its colour belongs to it alone, while the mesh may be
// shared between calls. The scale stretches a mesh about its centre: the cube reaches from -1 to
// 1, so the floor at y -1 with scale 1 has its top at y 0.
c3::Object solid(const std::string& name, std::shared_ptr<c3::Mesh> mesh, v3f position, v3f scale, c3::Color color)
{
    c3::Object object;
    object.name = name;
    object.mesh = std::move(mesh);
    object.transform.position = position;
    object.transform.scale = scale;
    object.texture = std::make_shared<c3::Texture>();
    object.texture->color = color;
    object.solid = true;
    return object;
}

// The label holds the same Text the caller passed in, so a caller that keeps its pointer can
// change the words later.
Collections2d::Object label(const std::string& name, std::shared_ptr<Collections2d::Text> text, float x, float y)
{
    Collections2d::Object object;
    object.name = name;
    object.mesh = std::move(text);
    object.transform.position = {x, y, 0.f};
    return object;
}

} // namespace

int main(int argc, char** argv)
{
    // An argument that is not a number gives 0, and the loop then runs no frame.
    const long frames = argc > 1 ? std::atol(argv[1]) : 2000;
    Engine engine;
    Engine::windowName = "headless steps";
    Engine::width = 640;
    Engine::height = 480;
    Engine::showFPS = true;
    engine.setStep(16);
    engine.start();
    engine.nextStep();

    // The coins example's field, house, coins, sun, player and labels.
    c3::World& world = Engine::c3d.world;
    c3::Scene& scene = world.scene;
    world.clearColor = {0.45f, 0.7f, 0.95f};
    auto cube = std::make_shared<c3::Cube>();
    const c3::Color grass{0.35f, 0.7f, 0.3f, 1}, wood{0.55f, 0.38f, 0.22f, 1};
    scene.add(solid("floor", cube, {0, -1, 0}, {15, 1, 15}, grass));
    // Each fence is 2 thick and centred 16 from the middle, so it spans 15 to 17 and its inner
    // face meets the floor's edge at 15.
    scene.add(solid("fence-north", cube, {0, 0, -16}, {16, 1, 1}, wood));
    scene.add(solid("fence-south", cube, {0, 0, 16}, {16, 1, 1}, wood));
    scene.add(solid("fence-west", cube, {-16, 0, 0}, {1, 1, 16}, wood));
    scene.add(solid("fence-east", cube, {16, 0, 0}, {1, 1, 16}, wood));
    auto house = std::make_shared<c3::Model>();
    house->path = "assets/models/house.obj";
    c3::Object houseObject = solid("house", house, {0, 2, -8}, {2, 2, 2}, {});
    // Drops the texture solid() made, and the default colour with it; the house stays solid.
    houseObject.texture.reset();
    scene.add(houseObject);
    auto coinMesh = std::make_shared<c3::Sphere>();
    coinMesh->setResolution(12);
    auto gold = std::make_shared<c3::Texture>();
    gold->color = {1.f, 0.8f, 0.1f, 1.f};
    const v3f coinSpots[] = {{0, 1, 2}, {-4, 1.6f, 1}, {0, 1, -11.5f}};
    for (int i = 0; i < 3; ++i) {
        c3::Object coin;
        coin.name = "coin" + std::to_string(i + 1);
        coin.mesh = coinMesh;
        coin.texture = gold;
        coin.transform.position = coinSpots[i];
        // Flattens the unit sphere into a disc 0.9 across and 0.24 thick.
        coin.transform.scale = {0.45f, 0.45f, 0.12f};
        // The coins must stay the last three objects of the scene, because the loop finds them by
        // counting back from the end.
        scene.add(coin);
    }
    c3::Light sun;
    sun.type = 1;
    sun.direction = {0.3f, 1.f, 0.5f};
    sun.diffuse = {0.75f, 0.75f, 0.7f, 1};
    sun.ambient = {0.4f, 0.4f, 0.4f, 1};
    sun.specular = {0, 0, 0, 1};
    scene.lights.push_back(sun);
    FirstPersonController player;
    player.collide = true;
    // Eye height above y 0 puts the player's feet on the floor's top.
    world.camera.position = {0, player.eyeHeight, 6};
    world.camera.yaw = 0;
    world.camera.pitch = 0;
    auto score = std::make_shared<Collections2d::Text>();
    auto cross = std::make_shared<Collections2d::Text>();
    cross->text = "+";
    Engine::c2d.gui.addObj(label("score", score, 0.02f, 0.04f));
    Engine::c2d.gui.addObj(label("cross", cross, 0.49f, 0.5f));

    // Timing starts after the set-up calls above and stops before exit(), so neither is counted.
    const auto begin = std::chrono::steady_clock::now();
    for (long frame = 0; frame < frames && !engine.quit(); ++frame) {
        // A step is always due: the clock never makes the loop wait.
        Engine::last = Engine::now - Engine::fixedStep;
        if (engine.isStepped()) {
            engine.pollEvents();
            const float dt = Engine::stepSeconds();
            // Uses the grounded state left by the previous update. On the ground the fall speed is
            // held at a small downward value instead of building up; in the air it grows, by about
            // 0.157 a step when dt is 0.016.
            if (player.last.grounded)
                player.velocity.y = -0.5f;
            else
                player.velocity.y -= 9.8f * dt;
            player.update(world.camera, engine.input, dt, &scene);
            // The camera sits at eye height, so this goes down to the feet and up half the height,
            // to the middle of the body.
            const v3f body = world.camera.position - v3f{0, player.eyeHeight - player.height / 2, 0};
            scene.overlapSphere(body, player.height / 2, "coin");
            // Turns by 120 per second of step time, 1.92 a step when dt is 0.016.
            for (int i = 0; i < 3; ++i)
                scene.objects[scene.objects.size() - 3 + static_cast<std::size_t>(i)].transform.rotation.y += 120 * dt;
            score->text = "Coins: 0 / 3, step " + std::to_string(Engine::steps);
            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();
        }
        // Presenting lies inside the measured time, so its cost lowers the printed rate.
        Engine::display();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("%s: %llu steps in %.2f s, %.0f steps a second\n", Engine::headless ? "headless" : "window",
        static_cast<unsigned long long>(Engine::steps), seconds, static_cast<double>(Engine::steps) / seconds);
    engine.exit();
    return 0;
}
