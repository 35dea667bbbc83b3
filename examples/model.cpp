// Models from files: the house (an OBJ with its MTL and a wall image) and the
// table (a glTF with two materials) on a floor, lit by a point light and
// turning. Space tints the house green (the object's colour multiplies the
// file's colours); Escape leaves.
#include <brasslark/engine.h>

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
    // White leaves the file's own colours as they are.
    object.texture = std::make_shared<Collections3d::Texture>();
    return object;
}

} // namespace

int main()
{
    Engine engine;
    Engine::windowName = "Brasslark example: models";
    Engine::width = 640;
    Engine::height = 480;
    engine.setStep(16);
    // After a slow frame, up to 4 steps at once: the game keeps real time.
    Engine::maxCatchUpSteps = 4;
    engine.start();
    engine.nextStep();

    Collections3d::World& world = Engine::c3d.world;
    world.clearColor = {0.55f, 0.7f, 0.85f};
    world.camera.position = {0, 2.5f, 7};
    world.camera.pitch = 18;
    world.camera.yaw = 0;

    world.scene.add(makeModel("house", "assets/models/house.obj", {-1.8f, 0, 0}));
    world.scene.add(makeModel("table", "assets/models/table.gltf", {1.8f, -0.3f, 0}));

    Collections3d::Object ground;
    ground.name = "ground";
    ground.mesh = std::make_shared<Collections3d::Cube>();
    // Scaled in width and depth only: lighting takes normals as scaled.
    ground.transform.position = {0, -2.05f, 0};
    ground.transform.scale = {6, 1, 4};
    ground.texture = std::make_shared<Collections3d::Texture>();
    ground.texture->setColor(1);
    world.scene.add(ground);

    Collections3d::Light sun;
    sun.position = {4, 6, 8};
    sun.ambient = {0.35f, 0.35f, 0.35f, 1};
    world.scene.lights.push_back(sun);

    auto hint = std::make_shared<Collections2d::Text>();
    hint->text = "Space: tint the house   Esc: leave";
    hint->characterSize = 18;
    Collections2d::Object hintLine;
    hintLine.name = "hint";
    hintLine.mesh = hint;
    hintLine.transform.position = {0.02f, 0.03f, 0.f};
    Engine::c2d.gui.addObj(hintLine);

    bool leave = false;
    while (!leave && !engine.quit()) {
        while (!leave && engine.isStepped()) {
            engine.pollEvents();
            if (engine.getKeyDown(sf::Keyboard::Escape)) {
                leave = true;
                break;
            }
            Collections3d::Object& house = world.scene.getObject("house");
            if (engine.getKeyDown(sf::Keyboard::Space)) {
                const bool white = house.texture->color.r == 1.f;
                house.texture->setColor(white ? 4 : 6);
            }
            // Degrees a second, times the game time one step moves on.
            house.transform.rotation.y += 31.25f * Engine::stepSeconds();
            world.scene.getObject("table").transform.rotation.y -= 43.75f * Engine::stepSeconds();
            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();
        }
        Engine::display();
    }
    engine.exit();
    return 0;
}
