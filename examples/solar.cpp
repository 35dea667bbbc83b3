// A small solar system built from objects riding on each other: a planet
// rides on the sun and goes round as the sun turns, a moon rides on the
// planet and goes round as the planet spins, and a probe circles the planet
// over its poles on a pivot of its own (an object with no mesh). Each part
// turns a little every step; the camera looks at the sun. Space pauses and
// prints where the moon is in the world; Escape leaves.
#include <brasslark/engine.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

Collections3d::Object makeBody(const std::string& name, const std::string& parent, Collections3d::Color color)
{
    auto ball = std::make_shared<Collections3d::Sphere>();
    ball->setResolution(32);
    Collections3d::Object object;
    object.name = name;
    object.parent = parent;
    object.mesh = ball;
    object.texture = std::make_shared<Collections3d::Texture>();
    object.texture->color = color;
    return object;
}

} // namespace

int main()
{
    Engine engine;
    Engine::windowName = "Brasslark example: solar system";
    Engine::width = 640;
    Engine::height = 480;
    engine.setStep(16);
    // After a slow frame, up to 4 steps at once: the game keeps real time.
    Engine::maxCatchUpSteps = 4;
    engine.start();
    engine.nextStep();

    Collections3d::World& world = Engine::c3d.world;
    world.clearColor = {0.02f, 0.02f, 0.06f};
    Collections3d::Scene& scene = world.scene;

    // A rider's transform is in its parent's space: position, scale and
    // rotation all compose down the chain.
    scene.add(makeBody("sun", "", {1, 0.82f, 0.25f, 1}));

    // 4.5 out along the sun's x: as the sun turns, the planet goes round it.
    // Its tilt (about x) comes before its spin (about y), so it spins about
    // the tilted axis and what rides on it goes round in the tilted plane.
    Collections3d::Object planet = makeBody("planet", "sun", {0.25f, 0.5f, 1, 1});
    planet.transform.position = {4.5f, 0, 0};
    planet.transform.scale = {0.6f, 0.6f, 0.6f};
    planet.transform.rotation.x = 20;
    scene.add(planet);

    // 2.4 of the planet's units out: 1.44 in the world, the planet being 0.6 across its radius.
    Collections3d::Object moon = makeBody("moon", "planet", {0.75f, 0.75f, 0.75f, 1});
    moon.transform.position = {2.4f, 0, 0};
    moon.transform.scale = {0.4f, 0.4f, 0.4f};
    scene.add(moon);

    // The probe's route: a pivot riding on the planet and turning about its
    // own z, so that the probe passes over the planet's poles.
    Collections3d::Object route;
    route.name = "route";
    route.parent = "planet";
    scene.add(route);
    Collections3d::Object probe = makeBody("probe", "route", {1, 0.3f, 0.2f, 1});
    probe.mesh = std::make_shared<Collections3d::Cube>();
    probe.transform.position = {0, 1.8f, 0};
    probe.transform.scale = {0.18f, 0.18f, 0.18f};
    scene.add(probe);

    // Normals are not renormalised: a body drawn at a fraction of its size
    // is lit that many times as brightly. Each surface colour is multiplied
    // by the body's size in the world (its placement through all its
    // parents), which brings its lit side back to the colour meant.
    for (Collections3d::Object& body : scene.objects) {
        if (!body.texture)
            continue;
        const float size = length(scene.worldMatrix(body).transformDirection({1, 0, 0}));
        Collections3d::Color& c = body.texture->color;
        c = {c.r * size, c.g * size, c.b * size, c.a};
    }

    // Light from the sun's centre for what goes round it, and a dimmer one
    // from behind the camera so that the sun shows its colour. No
    // highlights: they would grow with the small bodies' normals too.
    Collections3d::Light sunlight;
    sunlight.name = "sunlight";
    sunlight.diffuse = {1, 0.95f, 0.85f, 1};
    sunlight.specular = {0, 0, 0, 1};
    sunlight.ambient = {0.1f, 0.1f, 0.12f, 1};
    Collections3d::Light fill;
    fill.name = "fill";
    fill.type = 1;
    fill.direction = {0, 0.5f, 1};  // towards the light
    fill.diffuse = {0.7f, 0.62f, 0.55f, 1};
    fill.specular = {0, 0, 0, 1};
    scene.lights = {sunlight, fill};

    // Above the plane of the orbits, looking at the sun.
    world.camera.position = {0, 4, 7.5f};
    world.camera.roll = 0;
    world.camera.lookAt({0, 0, 0});

    auto hint = std::make_shared<Collections2d::Text>();
    hint->text = "Space: pause   Esc: leave";
    hint->characterSize = 18;
    Collections2d::Object hintLine;
    hintLine.name = "hint";
    hintLine.mesh = hint;
    hintLine.transform.position = {0.02f, 0.03f, 0.f};
    Engine::c2d.gui.addObj(hintLine);

    // The scene is complete: pointers to its objects stay valid from here.
    Collections3d::Object* sun = scene.find("sun");
    Collections3d::Object* spinningPlanet = scene.find("planet");
    Collections3d::Object* turningRoute = scene.find("route");
    bool paused = false;

    bool leave = false;
    while (!leave && !engine.quit()) {
        while (!leave && engine.isStepped()) {
            engine.pollEvents();
            if (engine.getKeyDown(sf::Keyboard::Escape)) {
                leave = true;
                break;
            }
            if (engine.getKeyDown(sf::Keyboard::Space)) {
                paused = !paused;
                hint->text = paused ? "Space: go on   Esc: leave" : "Space: pause   Esc: leave";
                if (paused) {
                    // Through the planet and the sun.
                    const v3f at = scene.worldPosition("moon");
                    std::printf("moon at %.3f %.3f %.3f\n", at.x, at.y, at.z);
                    std::fflush(stdout);
                }
            }
            if (!paused) {
                // Degrees a second, times the game time one step moves on.
                const float dt = Engine::stepSeconds();
                sun->transform.rotation.y += 37.5f * dt;               // carries the planet round
                spinningPlanet->transform.rotation.y += 125.f * dt;    // carries the moon and the route
                turningRoute->transform.rotation.z += 156.25f * dt;    // carries the probe
            }
            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();
        }
        Engine::display();
    }
    engine.exit();
    return 0;
}
