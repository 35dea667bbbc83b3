// Outdoors: a grass plane with its image tiled, a sky box from one cross
// image fading into the fog at the horizon, matt and shiny objects, a lamp
// whose bulb glows unlit, trees fading into the distance and a camp fire of
// particles under a smoke billboard, seen by a camera circling the fire.
// F switches the fog; Escape leaves.
#include <brasslark/engine.h>

#include <cmath>
#include <memory>
#include <string>

namespace c3 = Collections3d;

namespace {

// The shared π rounded to float: this scene turns its angles in float.
constexpr float kPiF = static_cast<float>(kPi);
const std::string kMedia = "examples/media/outdoor/";

c3::Object place(const std::string& name, std::shared_ptr<c3::Mesh> mesh, v3f position, v3f scale, c3::Color color)
{
    c3::Object object;
    object.name = name;
    object.mesh = std::move(mesh);
    object.transform.position = position;
    object.transform.scale = scale;
    object.texture = std::make_shared<c3::Texture>();
    object.texture->color = color;
    return object;
}

// No highlights at all: cloth, wood, stone.
void matt(c3::Object& object)
{
    object.texture->specular = {0, 0, 0, 1};
    object.texture->shininess = 0;
}

template <class Round>
std::shared_ptr<Round> round(int sides)
{
    auto mesh = std::make_shared<Round>();
    mesh->resolution = sides;
    return mesh;
}

std::shared_ptr<c3::Sphere> ball()
{
    auto mesh = std::make_shared<c3::Sphere>();
    mesh->setResolution(24);
    return mesh;
}

} // namespace

int main()
{
    Engine engine;
    Engine::windowName = "Brasslark example: outdoor";
    Engine::width = 640;
    Engine::height = 480;
    engine.setStep(16);
    // After a slow frame, up to 4 steps at once: the game keeps real time.
    Engine::maxCatchUpSteps = 4;
    engine.start();
    engine.nextStep();

    c3::World& world = Engine::c3d.world;
    c3::Scene& scene = world.scene;
    const c3::Color haze{0.78f, 0.84f, 0.9f, 1};
    world.clearColor = {haze.r, haze.g, haze.b};

    // Far things fade into the haze; the sky fades into it below its lower third.
    world.fog.mode = c3::FogMode::Linear;
    world.fog.color = haze;
    world.fog.start = 8;
    world.fog.end = 40;
    world.sky.cross = kMedia + "sky.png";
    world.sky.fogged = true;
    world.sky.fogHeight = 0.3f;

    // The ground: 80 units across, its image 24 times each way.
    auto grass = std::make_shared<c3::Plane>();
    grass->tileU = grass->tileV = 24;
    grass->resolution = 16;
    c3::Object ground = place("ground", grass, {0, 0, 0}, {40, 1, 40}, {1, 1, 1, 1});
    ground.texture->setTexture(kMedia + "grass.png", 0);
    matt(ground);
    scene.add(ground);

    // The camp fire: three logs crossed, flames rising from between them.
    auto log = round<c3::Cylinder>(12);
    for (int i = 0; i < 3; ++i) {
        c3::Object wood = place("log" + std::to_string(i), log, {0, 0.13f, 0}, {0.12f, 0.65f, 0.12f}, {1, 1, 1, 1});
        wood.transform.rotation = {0, 60.f * static_cast<float>(i), 90};
        wood.texture->setTexture(kMedia + "bark.png", 0);
        matt(wood);
        wood.texture->normalize = true;  // thin and long: scaled normals would light it wrongly
        scene.add(wood);
    }
    c3::Emitter fire;
    fire.name = "fire";
    fire.shape = c3::EmitterShape::Box;
    fire.position = {0, 0.25f, 0};
    fire.extent = {0.28f, 0.05f, 0.28f};
    fire.rate = 110;
    fire.lifetime = 0.9f;
    fire.velocity = {0, 1.5f, 0};
    fire.spread = 16;
    fire.gravity = {0, 0.6f, 0};   // hot air rises faster
    fire.startColor = {1, 0.78f, 0.32f, 1};
    fire.endColor = {0.9f, 0.12f, 0.02f, 0};
    fire.startSize = 0.55f;
    fire.endSize = 0.15f;
    fire.image = kMedia + "flame.png";
    fire.blending = c3::Blending::Additive;
    fire.maxParticles = 300;
    scene.emitters.push_back(fire);

    c3::Billboard smoke;
    smoke.name = "smoke";
    smoke.position = {0, 2.7f, 0};
    smoke.width = smoke.height = 2.4f;
    smoke.color = {0.55f, 0.55f, 0.58f, 0.5f};
    smoke.image = kMedia + "smoke.png";
    scene.billboards.push_back(smoke);

    // Matt things: a crate, a tent, a stone.
    c3::Object crate = place("crate", std::make_shared<c3::Cube>(), {3, 0.5f, -1.2f}, {0.5f, 0.5f, 0.5f}, {0.62f, 0.36f, 0.2f, 1});
    crate.transform.rotation.y = 25;
    matt(crate);
    scene.add(crate);
    c3::Object tent = place("tent", round<c3::Cone>(4), {-4.2f, 1.1f, -4.6f}, {1.7f, 1.1f, 1.7f}, {0.78f, 0.68f, 0.45f, 1});
    tent.transform.rotation.y = 45;
    matt(tent);
    scene.add(tent);
    c3::Object stone = place("stone", ball(), {-2.4f, 0.3f, 1.6f}, {0.7f, 0.4f, 0.6f}, {0.55f, 0.55f, 0.52f, 1});
    matt(stone);
    stone.texture->normalize = true;
    scene.add(stone);

    // Shiny things: a glass ball and a metal barrel.
    c3::Object glassBall = place("ball", ball(), {2.2f, 0.6f, 2.1f}, {0.6f, 0.6f, 0.6f}, {0.15f, 0.3f, 0.85f, 1});
    glassBall.texture->shininess = 90;
    glassBall.texture->normalize = true;
    scene.add(glassBall);
    c3::Object barrel = place("barrel", round<c3::Cylinder>(24), {3.6f, 0.55f, 0.9f}, {0.4f, 0.55f, 0.4f}, {0.5f, 0.55f, 0.6f, 1});
    barrel.texture->specular = {0.9f, 0.9f, 0.9f, 1};
    barrel.texture->shininess = 50;
    barrel.texture->normalize = true;
    scene.add(barrel);

    // The lamp: a dark pole and a bulb that shows its colour whatever the
    // lights do, with a light of its own.
    c3::Object pole = place("pole", round<c3::Cylinder>(8), {-1.8f, 1.2f, -1.3f}, {0.05f, 1.2f, 0.05f}, {0.12f, 0.12f, 0.14f, 1});
    pole.texture->normalize = true;  // 24 times thinner than tall: without it, lit far too bright
    scene.add(pole);
    c3::Object bulb = place("bulb", ball(), {-1.8f, 2.5f, -1.3f}, {0.2f, 0.2f, 0.2f}, {1, 0.92f, 0.55f, 1});
    bulb.texture->lit = false;
    scene.add(bulb);

    // Trees in a ring, the farther into the fog.
    auto crown = round<c3::Cone>(16);
    auto trunk = round<c3::Cylinder>(8);
    for (int i = 0; i < 10; ++i) {
        const float angle = static_cast<float>(i) * 2 * kPiF / 10 + 0.3f;
        const float distance = 9.f + 3.f * static_cast<float>(i);
        const v3f foot{distance * std::cos(angle), 0, distance * std::sin(angle)};
        c3::Object stem = place("trunk" + std::to_string(i), trunk, foot + v3f{0, 0.6f, 0}, {0.2f, 0.6f, 0.2f}, {0.35f, 0.24f, 0.14f, 1});
        matt(stem);
        scene.add(stem);
        c3::Object leaves = place("tree" + std::to_string(i), crown, foot + v3f{0, 2.4f, 0}, {1.1f, 1.4f, 1.1f}, {0.16f, 0.42f, 0.18f, 1});
        matt(leaves);
        scene.add(leaves);
    }

    // A low sun to the front right, where the sky shows it; the fire and the
    // lamp light what is near them.
    c3::Light sun;
    sun.name = "sun";
    sun.type = 1;
    sun.direction = {0.55f, 0.3f, -0.78f};
    sun.diffuse = {0.85f, 0.8f, 0.7f, 1};
    sun.ambient = {0.3f, 0.32f, 0.36f, 1};
    c3::Light glow;
    glow.name = "fire";
    glow.position = {0, 0.8f, 0};
    glow.diffuse = {1, 0.55f, 0.2f, 1};
    glow.specular = {0.6f, 0.3f, 0.1f, 1};
    glow.linearAttenuation = 0.25f;
    glow.quadraticAttenuation = 0.15f;
    c3::Light lamp;
    lamp.name = "lamp";
    lamp.position = bulb.transform.position;
    lamp.diffuse = {0.9f, 0.8f, 0.5f, 1};
    lamp.specular = {0.5f, 0.45f, 0.3f, 1};
    lamp.quadraticAttenuation = 0.3f;
    scene.lights = {sun, glow, lamp};

    // The camera circles the fire at a fixed height, looking at it.
    const float radius = 7.5f, height = 2.2f;
    float orbit = 340;  // degrees; the sun stays in view for the first half minute
    int step = 0;
    bool leave = false;
    while (!leave && !engine.quit()) {
        while (!leave && engine.isStepped()) {
            engine.pollEvents();
            if (engine.getKeyDown(sf::Keyboard::Escape)) {
                leave = true;
                break;
            }
            if (engine.getKeyDown(sf::Keyboard::F))
                world.fog.mode = world.fog.mode == c3::FogMode::Off ? c3::FogMode::Linear : c3::FogMode::Off;

            orbit = std::fmod(orbit + 7.5f * Engine::stepSeconds(), 360.f);  // 7.5 degrees a second
            const float theta = orbit * kPiF / 180.f;
            world.camera.position = {radius * std::sin(theta), height, radius * std::cos(theta)};
            world.camera.lookAt({0, 0.9f, 0});

            // The fire flickers; its smoke drifts and thins as it goes up.
            ++step;
            const float flicker = 0.85f + 0.1f * std::sin(static_cast<float>(step) * 0.37f) + 0.05f * std::sin(static_cast<float>(step) * 1.3f);
            scene.lights[1].diffuse = {flicker, 0.55f * flicker, 0.2f * flicker, 1};
            const float drift = static_cast<float>(step % 240) / 240.f;
            c3::Billboard& puff = scene.billboards[0];
            puff.position = {0.3f * std::sin(static_cast<float>(step) * 0.01f), 2.2f + 1.2f * drift, 0};
            puff.color.a = 0.55f * (1 - drift * drift);

            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();   // moves the particles one step
        }
        Engine::display();
    }

    engine.exit();
    return 0;
}
