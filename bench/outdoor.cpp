/*
 * Builds two benchmark scenes in the engine's global canvases, a foggy grid of turning objects
 * under a sky and a box of rising particles, with the numbers taken from the layout header. Both
 * set-up functions clear the 3D scene and overwrite clear colour, fog and sky, so neither keeps
 * the other's, and both finish in a shared helper that rebuilds the hint and the camera. The grid
 * is turned by its step function, while particles move in the engine's own update.
 */
#include "bench/outdoor.h"

#include <brasslark/engine.h>

#include <memory>
#include <string>

namespace c3 = Collections3d;

namespace outdoor {

namespace {

void hintAndCamera(float height, float back, float pitch)
{
    // Emptied first, so that setting up a second scene does not leave two hints on top of each
    // other.
    Engine::c2d.gui.deleteAll();
    auto hint = std::make_shared<Collections2d::Text>();
    hint->text = "Esc para sair.";
    hint->characterSize = 20;
    Collections2d::Object label;
    label.name = "aviso";
    label.mesh = hint;
    label.transform.position = {0.1f, 0.1f, 0.f};
    Engine::c2d.gui.addObj(label);
    Engine::showFPS = true;
    Engine::c2d.update();

    c3::Camera& camera = Engine::c3d.world.camera;
    // A fresh camera also resets the fields that are not assigned below.
    camera = c3::Camera();
    camera.position = {0, height, back};
    camera.pitch = pitch;
    camera.yaw = 0;
    camera.roll = 0;
}

} // namespace

void setUpFogSky()
{
    c3::World& world = Engine::c3d.world;
    world.scene.clearAll();
    world.clearColor = {fogColour[0], fogColour[1], fogColour[2]};
    world.fog.mode = c3::FogMode::Linear;
    // The same colour as the clear colour, so that what the fog hides blends into the background.
    world.fog.color = {fogColour[0], fogColour[1], fogColour[2], 1};
    world.fog.start = fogStart;
    world.fog.end = fogEnd;
    world.sky = c3::Sky();
    world.sky.cross = skyImage;

    auto plane = std::make_shared<c3::Plane>();
    plane->tileU = plane->tileV = groundTiles;
    plane->resolution = groundCells;
    c3::Object ground;
    ground.name = "ground";
    ground.mesh = plane;
    ground.texture = std::make_shared<c3::Texture>();
    ground.texture->setTexture(grassImage, 0);
    // With groundSize 120 the centre is at z = -30 and the half side is 60, so the ground runs
    // from z = 30, behind the camera at 12, to z = -90.
    ground.transform.position = {0, -1, -groundSize / 4};
    ground.transform.scale = {groundSize / 2, 1, groundSize / 2};
    world.scene.add(ground);

    auto cube = std::make_shared<c3::Cube>();
    auto sphere = std::make_shared<c3::Sphere>();
    sphere->setResolution(16);
    auto checked = std::make_shared<c3::Texture>();
    checked->setTexture("assets/images/check_uv_map.png", 0);
    auto blue = std::make_shared<c3::Texture>();
    blue->setColor(3);
    for (int i = 0; i < gridSide * gridSide; ++i) {
        c3::Object object;
        object.name = "grid" + std::to_string(i);
        // The cast gives both branches one type. With ten objects to a row, even columns hold
        // cubes and odd ones spheres.
        object.mesh = i % 2 == 0 ? std::shared_ptr<c3::Mesh>(cube) : sphere;
        object.texture = i % 2 == 0 ? checked : blue;
        const Spot spot = gridSpot(i);
        object.transform.position = {spot.x, 0, spot.z};
        // The remainder is taken on integers and keeps the start within 0 to 359: object 27 starts
        // at 351 degrees, object 28 at 364 - 360 = 4.
        const float angle = static_cast<float>(i * 13 % 360);
        object.transform.rotation = {angle, angle, angle};
        world.scene.add(std::move(object));
    }
    hintAndCamera(cameraHeight, cameraBack, cameraPitch);
}

void stepFogSky()
{
    for (c3::Object& object : Engine::c3d.world.scene.objects) {
        if (object.name == "ground")
            continue;
        object.transform.rotation.x += 1.f;
        object.transform.rotation.y += 1.f;
        object.transform.rotation.z += 1.f;
    }
}

void setUpParticles(int count)
{
    c3::World& world = Engine::c3d.world;
    world.scene.clearAll();
    world.clearColor = {0, 0, 0};
    world.fog = c3::Fog();
    world.sky = c3::Sky();

    c3::Emitter e;
    e.name = "flames";
    e.shape = c3::EmitterShape::Box;
    e.extent = {boxHalf[0], boxHalf[1], boxHalf[2]};
    // Births per second times lifetime gives the number alive: for a count of 1000 and 2 s, 500 a
    // second. The cap below is then 1000 + 50 + 2 = 1052.
    e.rate = static_cast<float>(count) / lifetime;
    e.lifetime = lifetime;
    e.velocity = {0, speed, 0};
    e.spread = spread;
    e.startColor = {startColour[0], startColour[1], startColour[2], 1};
    e.endColor = {0, 0, 0, 1};
    e.startSize = e.endSize = size;
    e.image = image;
    e.blending = c3::Blending::Additive;
    // Room for the one step's worth a count can run over.
    e.maxParticles = count + count / 20 + 2;
    world.scene.emitters.push_back(e);
    // Filled to its steady state before anything is counted.
    const int steps = static_cast<int>(lifetime / Engine::c3d.stepSeconds) + 2;
    // Runs just over one lifetime; the 2 extra steps cover the truncation. A step of 0.03 s would
    // give 66 + 2 = 68 updates, or 2.04 s.
    for (int s = 0; s < steps; ++s)
        Engine::c3d.update();
    hintAndCamera(viewHeight, viewBack, viewPitch);
}

void stepParticles()
{
    // The game loop's Engine::c3d.update() moves the particles.
}

int liveParticles()
{
    const std::vector<c3::Emitter>& emitters = Engine::c3d.world.scene.emitters;
    // The empty check comes first because front() on an empty vector is undefined.
    return emitters.empty() ? 0 : static_cast<int>(emitters.front().particles.size());
}

} // namespace outdoor
