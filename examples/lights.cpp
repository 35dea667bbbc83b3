// Lights and camera: a point light, a directional light and a spot light over
// objects in each colour preset and one textured cube, seen by a camera that
// orbits the scene. 1, 2 and 3 switch the three lights; Escape leaves.
#include <brasslark/engine.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

Collections3d::Object makeObject(const std::string& name, std::shared_ptr<Collections3d::Mesh> mesh, v3f position,
    v3f scale)
{
    Collections3d::Object object;
    object.name = name;
    object.mesh = std::move(mesh);
    object.transform.position = position;
    object.transform.scale = scale;
    object.texture = std::make_shared<Collections3d::Texture>();
    return object;
}

std::shared_ptr<Collections3d::Mesh> sphere()
{
    auto mesh = std::make_shared<Collections3d::Sphere>();
    mesh->setResolution(24);
    return mesh;
}

} // namespace

int main()
{
    Engine engine;
    Engine::windowName = "Brasslark example: lights and camera";
    Engine::width = 640;
    Engine::height = 480;
    engine.setStep(16);
    // After a slow frame, up to 4 steps at once: the game keeps real time.
    Engine::maxCatchUpSteps = 4;
    engine.start();
    engine.nextStep();

    Collections3d::World& world = Engine::c3d.world;
    world.clearColor = {0.05f, 0.05f, 0.08f};

    // A floor in preset 0 (pale blue-grey), a textured cube in the middle and
    // a ring of objects in presets 1 to 5 and the white that any other number
    // gives. Scaling is left at 1 except on the floor's width and depth:
    // normals are not renormalised, so a scaled face is lit too bright or too dark.
    Collections3d::Object floor = makeObject("floor", std::make_shared<Collections3d::Cube>(), {0, -2, 0}, {7, 1, 7});
    floor.texture->setColor(0);
    world.scene.add(floor);

    Collections3d::Object crate = makeObject("crate", std::make_shared<Collections3d::Cube>(), {0, 0, 0}, {1, 1, 1});
    crate.texture->setTexture("assets/images/check_uv_map.png", 0);
    world.scene.add(crate);

    const int presets[] = {1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 6; ++i) {
        const float angle = static_cast<float>(i) * 3.14159265f / 3.f;
        const v3f at{4.5f * std::sin(angle), 0, 4.5f * std::cos(angle)};
        const std::string name = "preset" + std::to_string(presets[i]);
        Collections3d::Object object = i % 2 == 0 ? makeObject(name, std::make_shared<Collections3d::Cube>(), at, {1, 1, 1})
                                                  : makeObject(name, sphere(), at, {1, 1, 1});
        object.texture->setColor(presets[i]);
        world.scene.add(object);
    }

    // The three kinds of light. Each is a white point light until told otherwise.
    Collections3d::Light point;
    point.name = "point";
    point.position = {3, 3, 3};
    point.diffuse = {0.8f, 0.65f, 0.5f, 1};
    point.ambient = {0.1f, 0.1f, 0.1f, 1};
    point.linearAttenuation = 0.05f;

    Collections3d::Light directional;
    directional.name = "directional";
    directional.type = 1;
    directional.direction = {-0.4f, 1.f, 0.3f};  // towards the light
    directional.diffuse = {0.45f, 0.45f, 0.55f, 1};

    Collections3d::Light spot;
    spot.name = "spot";
    spot.type = 2;
    spot.position = {0, 6, 0};
    spot.direction = {0, -1, 0};
    spot.spotCutoff = 20;
    spot.spotExponent = 10;

    // Kept as made, to switch them back on.
    const Collections3d::Light lights[] = {point, directional, spot};
    world.scene.lights = {point, directional, spot};
    bool on[] = {true, true, true};

    auto status = std::make_shared<Collections2d::Text>();
    status->characterSize = 18;
    Collections2d::Object statusLine;
    statusLine.name = "status";
    statusLine.mesh = status;
    statusLine.transform.position = {0.02f, 0.03f, 0.f};
    Engine::c2d.gui.addObj(statusLine);

    // The camera circles the middle at a fixed height, always facing it:
    // positive yaw turns right, positive pitch looks down.
    const float radius = 9, height = 5;
    const float pitch = std::atan2(height, radius) * 180.f / 3.14159265f;
    float orbit = 0;  // degrees

    const sf::Keyboard::Key switches[] = {sf::Keyboard::Num1, sf::Keyboard::Num2, sf::Keyboard::Num3};
    bool leave = false;
    while (!leave && !engine.quit()) {
        while (!leave && engine.isStepped()) {
            engine.pollEvents();
            if (engine.getKeyDown(sf::Keyboard::Escape)) {
                leave = true;
                break;
            }
            // A light is switched off by making it black. Clearing `enabled`
            // would move the lights after it down one GL light, and a GL
            // light that once held the spot keeps its cone.
            for (int i = 0; i < 3; ++i) {
                if (!engine.getKeyDown(switches[i]))
                    continue;
                on[i] = !on[i];
                Collections3d::Light& light = world.scene.lights[i];
                light = lights[i];
                if (!on[i])
                    light.diffuse = light.specular = light.ambient = {0, 0, 0, 1};
            }
            status->text = std::string("1 point: ") + (on[0] ? "on" : "off") + "   2 directional: "
                + (on[1] ? "on" : "off") + "   3 spot: " + (on[2] ? "on" : "off");

            const float dt = Engine::stepSeconds();  // the game time one step moves on
            orbit = std::fmod(orbit + 31.25f * dt, 360.f);  // degrees a second
            const float theta = orbit * 3.14159265f / 180.f;
            world.camera.position = {-radius * std::sin(theta), height, radius * std::cos(theta)};
            world.camera.yaw = orbit;
            world.camera.pitch = pitch;

            world.scene.getObject("crate").transform.rotation.y += 62.5f * dt;

            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();
        }
        Engine::display();
    }

    engine.exit();
    return 0;
}
