// Animated models: two walking figures (a glTF with a skin and two
// animations) and a beacon whose parts turn and morph. Space makes each
// figure cross-fade to the other's animation; the right figure holds a
// sword that follows its hand: every step the hand joint's placement is
// copied into a pivot object, and the sword rides on the pivot. Escape leaves.
#include <brasslark/engine.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

Collections3d::Object makeModel(const std::string& name, const std::string& path, v3f position)
{
    auto model = std::make_shared<Collections3d::Model>();
    model->path = path;
    Collections3d::Object object;
    object.name = name;
    object.mesh = model;
    object.transform.position = position;
    object.texture = std::make_shared<Collections3d::Texture>();
    return object;
}

} // namespace

int main()
{
    Engine engine;
    Engine::windowName = "Brasslark example: animation";
    Engine::width = 640;
    Engine::height = 480;
    engine.setStep(16);  // also the step the animations advance by
    // After a slow frame, up to 4 steps at once: the game keeps real time.
    Engine::maxCatchUpSteps = 4;
    engine.start();
    engine.nextStep();

    Collections3d::World& world = Engine::c3d.world;
    world.clearColor = {0.55f, 0.7f, 0.85f};
    world.camera.position = {0, 0.3f, 3.9f};
    world.camera.pitch = 5;
    world.camera.yaw = 0;

    // Both figures show the same model, each at its own point of its own animation.
    Collections3d::Object left = makeModel("left", "assets/models/walker.gltf", {-0.9f, 0, 0});
    left.animation.play("walk");
    world.scene.add(left);
    Collections3d::Object right = makeModel("right", "assets/models/walker.gltf", {0.9f, 0, 0});
    right.transform.rotation.y = -20;
    right.animation.play("wave");
    world.scene.add(right);

    Collections3d::Object beacon = makeModel("beacon", "assets/models/beacon.glb", {0, -0.4f, -2.5f});
    beacon.animation.play("pulse");
    world.scene.add(beacon);

    // The sword rides on a pivot that is put where the right hand is each step.
    Collections3d::Object pivot;
    pivot.name = "right hand";
    world.scene.add(pivot);
    Collections3d::Object sword;
    sword.name = "sword";
    sword.parent = "right hand";
    sword.mesh = std::make_shared<Collections3d::Cube>();
    sword.transform.position = {0, -0.45f, 0.05f};
    sword.transform.scale = {0.025f, 0.38f, 0.025f};
    sword.texture = std::make_shared<Collections3d::Texture>();
    sword.texture->color = {0.85f, 0.85f, 0.9f, 1};
    world.scene.add(sword);

    Collections3d::Object ground;
    ground.name = "ground";
    ground.mesh = std::make_shared<Collections3d::Cube>();
    ground.transform.position = {0, -2.02f, 0};
    ground.transform.scale = {5, 1, 4};
    ground.texture = std::make_shared<Collections3d::Texture>();
    ground.texture->color = {0.35f, 0.55f, 0.3f, 1};
    world.scene.add(ground);

    Collections3d::Light sun;
    sun.position = {3, 5, 6};
    sun.ambient = {0.35f, 0.35f, 0.35f, 1};
    world.scene.lights.push_back(sun);

    auto hint = std::make_shared<Collections2d::Text>();
    hint->text = "Space: swap the animations   Esc: leave";
    hint->characterSize = 18;
    Collections2d::Object hintLine;
    hintLine.name = "hint";
    hintLine.mesh = hint;
    hintLine.transform.position = {0.02f, 0.03f, 0.f};
    Engine::c2d.gui.addObj(hintLine);

    bool leftWalks = true;
    bool leave = false;
    while (!leave && !engine.quit()) {
        while (!leave && engine.isStepped()) {
            engine.pollEvents();
            if (engine.getKeyDown(sf::Keyboard::Escape)) {
                leave = true;
                break;
            }
            if (engine.getKeyDown(sf::Keyboard::Space)) {
                leftWalks = !leftWalks;
                world.scene.getObject("left").animation.crossFade(leftWalks ? "walk" : "wave", 0.4f);
                world.scene.getObject("right").animation.crossFade(leftWalks ? "wave" : "walk", 0.4f);
                std::printf("left %s, right %s\n", leftWalks ? "walks" : "waves", leftWalks ? "waves" : "walks");
                std::fflush(stdout);
            }
            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();  // the animations move on by one step
            Mat4 hand;
            if (world.scene.jointMatrix("right", "hand.R", hand))
                world.scene.getObject("right hand").transform = Collections3d::Transform::fromMatrix(hand);
        }
        Engine::display();
    }
    engine.exit();
    return 0;
}
