/*
 * Fills the engine's global world with a grid of cubes and spheres that share two meshes and two
 * textures, replacing the scene, views, post effects and 2D labels that were there. Both set-ups
 * use one builder and differ in whether an object stands on its grid spot itself or hangs from a
 * pivot placed there. The step function then turns the objects in place, so it needs a set-up
 * first.
 */
#include "bench/crowd.h"

#include <brasslark/engine.h>

#include <memory>
#include <string>

namespace crowd {

namespace {

void build(int count, bool pivots)
{
    Engine::c2d.gui.deleteAll();
    Collections3d::World& world = Engine::c3d.world;
    world.scene.clearAll();
    world.views.clear();
    Engine::c3d.postEffects.clear();

    auto hint = std::make_shared<Collections2d::Text>();
    hint->text = "Esc para sair.";
    hint->characterSize = 20;
    Collections2d::Object label;
    label.name = "aviso";
    label.mesh = hint;
    label.transform.position = {0.1f, 0.1f, 0.f};
    Engine::c2d.gui.addObj(label);

    auto cube = std::make_shared<Collections3d::Cube>();
    auto sphere = std::make_shared<Collections3d::Sphere>();
    sphere->setResolution(sphereResolution);
    auto checked = std::make_shared<Collections3d::Texture>();
    checked->setTexture(cubeImage, 0);
    auto blue = std::make_shared<Collections3d::Texture>();
    blue->setColor(3);

    // A negative count cast to size_t would ask for a huge block. Pivots double the need: 1000
    // objects take 2000 entries.
    if (count > 0)
        world.scene.objects.reserve(static_cast<std::size_t>(pivots ? 2 * count : count));
    for (int i = 0; i < count; ++i) {
        Collections3d::Object object;
        object.name = "crowd" + std::to_string(i);
        object.mesh = isCube(i) ? std::shared_ptr<Collections3d::Mesh>(cube) : sphere;
        object.texture = isCube(i) ? checked : blue;
        const GridSpot spot = gridSpot(i, count);
        if (pivots) {
            Collections3d::Object pivot;
            pivot.name = "pivot" + std::to_string(i);
            pivot.transform.position = {spot.x, 0.f, spot.z};
            pivot.transform.rotation = {0.f, static_cast<float>(pivotTurn(i)), 0.f};
            // The link is by name, and the name must be copied before the pivot is moved into the
            // scene. The object's own position stays at its default.
            object.parent = pivot.name;
            world.scene.add(std::move(pivot));
        } else {
            object.transform.position = {spot.x, 0.f, spot.z};
        }
        const float angle = static_cast<float>(startAngle(i));
        object.transform.rotation = {angle, angle, angle};
        world.scene.add(std::move(object));
    }

    Collections3d::Camera& camera = world.camera;
    camera.position = {0.f, 8.f, 0.f};
    camera.pitch = 20;
    camera.yaw = 0;
    camera.roll = 0;
    camera.fov = 70;
    camera.nearPlane = 0.1f;
    camera.farPlane = 1000;

    Engine::showFPS = true;
    Engine::c2d.update();
}

} // namespace

void setUp(int count)
{
    build(count, false);
}

void setUpOnPivots(int count)
{
    build(count, true);
}

void step()
{
    for (Collections3d::Object& object : Engine::c3d.world.scene.objects) {
        // Pivots have no mesh, so they keep their set turn while the objects spin.
        if (!object.mesh)
            continue;
        object.transform.rotation.x += 1.f;
        object.transform.rotation.y += 1.f;
        object.transform.rotation.z += 1.f;
    }
}

} // namespace crowd
