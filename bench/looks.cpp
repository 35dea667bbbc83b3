/*
 * Builds variants of the benchmark crowd in the engine's global 3D world and turns their objects
 * step by step. Each set-up function calls crowd::setUp first and then adds to the world it
 * leaves: a shader on the surfaces, a second view with a screen to show it, a post effect, or a
 * floor and a light. That order matters, because the additions read or extend the crowd's objects
 * and camera. step() tells the added objects from the crowd by name, so a name changed in a set-up
 * function must change there too.
 */
#include "bench/looks.h"

#include <brasslark/engine.h>

#include <memory>

namespace looks {

namespace {

Collections3d::Camera camera(const Pose& pose)
{
    // Copying the world's camera first keeps its values for whatever a Pose does not carry, so
    // this has to run after crowd::setUp.
    Collections3d::Camera c = Engine::c3d.world.camera;
    c.position = {pose.x, pose.y, pose.z};
    c.pitch = pose.pitch;
    c.yaw = pose.yaw;
    c.roll = pose.roll;
    return c;
}

} // namespace

void setUpShaded(int count)
{
    crowd::setUp(count);
    // The crowd shares one surface per kind: the shader goes on each once.
    auto shader = Collections3d::Shader::perPixelLighting();
    // The walk is over objects, not surfaces, so a shared texture is handed the same pointer
    // repeatedly, with the same result.
    for (Collections3d::Object& object : Engine::c3d.world.scene.objects)
        if (object.texture)
            object.texture->shader = shader;
}

void setUpMonitor(int count)
{
    crowd::setUp(count);
    Collections3d::World& world = Engine::c3d.world;
    auto target = std::make_shared<Collections3d::RenderTarget>(monitorPixels, monitorPixels);
    target->name = "monitor";

    Collections3d::View watching;
    watching.camera = camera(monitorCamera);
    watching.target = target;
    Collections3d::View main;
    main.camera = world.camera;
    world.views = {watching, main};

    auto picture = std::make_shared<Collections3d::Texture>();
    picture->renderTarget = target;
    picture->lit = false;
    Collections3d::Object screen;
    screen.name = "screen";
    screen.mesh = std::make_shared<Collections3d::Plane>();
    screen.texture = picture;
    screen.castsShadow = false;
    // The plane faces up; a quarter turn about x stands it up facing +z,
    // the image's top (-z) then at the top. The scale is along the world's
    // axes, after the turn.
    screen.transform.position = {screenCentre[0], screenCentre[1], screenCentre[2]};
    screen.transform.rotation = {90.f, 0.f, 0.f};
    // The upright plane's height lies along y, so y takes the half size and z stays 1: with
    // screenHalf 3 about y = 8 it runs from y = 5 to 11.
    screen.transform.scale = {screenHalf, screenHalf, 1.f};
    world.scene.add(std::move(screen));
}

void setUpPost(int count)
{
    crowd::setUp(count);
    auto vignette = Collections3d::Shader::vignette(vignetteStrength);
    vignette->set("radius", vignetteRadius);
    Engine::c3d.postEffects = {vignette};
}

void setUpShadows(int count, bool castsShadows)
{
    crowd::setUp(count);
    Collections3d::Scene& scene = Engine::c3d.world.scene;
    // Mid grey: neither the lit side nor the shadows saturate.
    auto grey = std::make_shared<Collections3d::Texture>();
    grey->color = {floorGrey, floorGrey, floorGrey, 1.f};
    Collections3d::Object floor;
    floor.name = "floor";
    floor.mesh = std::make_shared<Collections3d::Plane>();
    floor.texture = grey;
    floor.castsShadow = false;
    floor.transform.position = {0.f, floorY, 0.f};
    floor.transform.scale = {floorHalf, 1.f, floorHalf};
    scene.add(std::move(floor));

    Collections3d::Light sun;
    sun.name = "sun";
    sun.setType(Collections3d::LightType::Directional);
    sun.direction = {lightTowards[0], lightTowards[1], lightTowards[2]};
    sun.ambient = {0.3f, 0.3f, 0.3f, 1.f};
    // The floor and the light are set up either way, so two runs that differ in this flag differ
    // in nothing else here.
    sun.castsShadows = castsShadows;
    sun.shadowMapSize = shadowMapSize;
    sun.shadowSoftness = shadowSoftness;
    scene.lights.push_back(sun);
}

void step()
{
    for (Collections3d::Object& object : Engine::c3d.world.scene.objects) {
        if (!object.mesh || object.name == "screen" || object.name == "floor")
            continue;
        object.transform.rotation.x += 1.f;
        object.transform.rotation.y += 1.f;
        object.transform.rotation.z += 1.f;
    }
}

} // namespace looks
