// Collect the coins: a small first-person game. Walk with W A S D (or the
// arrow keys) and look with the mouse; Space jumps. Walk into a coin, or
// aim the cross at one within reach and click, to collect it; the house and
// the fence are solid. F12 saves a screenshot (coins-shot.png); losing the
// window's focus pauses; Escape leaves.
#include <brasslark/engine.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <string>

namespace c3 = Collections3d;

namespace {

constexpr float kReach = 8;        // how far a click collects
constexpr float kGravity = 9.8f;   // units per second per second
constexpr float kJump = 4.5f;      // units per second upwards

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

Collections2d::Object label(const std::string& name, std::shared_ptr<Collections2d::Text> text, float x, float y)
{
    Collections2d::Object object;
    object.name = name;
    object.mesh = std::move(text);
    object.transform.position = {x, y, 0.f};
    return object;
}

} // namespace

int main()
{
    Engine engine;
    Engine::windowName = "Brasslark example: coins";
    Engine::width = 640;
    Engine::height = 480;
    engine.setStep(16);
    // After a slow frame, up to 4 steps at once: the game keeps real time.
    Engine::maxCatchUpSteps = 4;
    engine.start();
    engine.nextStep();

    c3::World& world = Engine::c3d.world;
    c3::Scene& scene = world.scene;
    world.clearColor = {0.45f, 0.7f, 0.95f};

    // The field: a floor whose top is y = 0, a fence round it, the house.
    // Scales stay 1 across the faces that face the light: normals are not
    // renormalised, and a squeezed face would be lit too bright.
    auto cube = std::make_shared<c3::Cube>();
    const c3::Color grass{0.35f, 0.7f, 0.3f, 1}, wood{0.55f, 0.38f, 0.22f, 1};
    scene.add(solid("floor", cube, {0, -1, 0}, {15, 1, 15}, grass));
    scene.add(solid("fence-north", cube, {0, 0, -16}, {16, 1, 1}, wood));
    scene.add(solid("fence-south", cube, {0, 0, 16}, {16, 1, 1}, wood));
    scene.add(solid("fence-west", cube, {-16, 0, 0}, {1, 1, 16}, wood));
    scene.add(solid("fence-east", cube, {16, 0, 0}, {1, 1, 16}, wood));
    auto house = std::make_shared<c3::Model>();
    house->path = "assets/models/house.obj";
    c3::Object houseObject = solid("house", house, {0, 2, -8}, {2, 2, 2}, {});
    houseObject.texture.reset();  // the model's own colours and image
    scene.add(houseObject);

    // Gold coins, spinning: flattened spheres, not solid. Queries see them
    // as drawn, thin edge and all.
    auto coinMesh = std::make_shared<c3::Sphere>();
    coinMesh->setResolution(12);
    auto gold = std::make_shared<c3::Texture>();
    gold->color = {1.f, 0.8f, 0.1f, 1.f};
    const v3f coinSpots[] = {{0, 1, 2}, {-4, 1.6f, 1}, {0, 1, -11.5f}};
    const int coinCount = 3;
    for (int i = 0; i < coinCount; ++i) {
        c3::Object coin;
        coin.name = "coin" + std::to_string(i + 1);
        coin.mesh = coinMesh;
        coin.texture = gold;
        coin.transform.position = coinSpots[i];
        coin.transform.scale = {0.45f, 0.45f, 0.12f};
        scene.add(coin);
    }
    c3::Light sun;
    sun.type = 1;
    sun.direction = {0.3f, 1.f, 0.5f};
    sun.diffuse = {0.75f, 0.75f, 0.7f, 1};
    sun.ambient = {0.4f, 0.4f, 0.4f, 1};
    sun.specular = {0, 0, 0, 1};  // no glare on the grass
    scene.lights.push_back(sun);

    // The player: a walker with a body that collides, starting south of the house.
    FirstPersonController player;
    player.collide = true;
    world.camera.position = {0, player.eyeHeight, 6};
    world.camera.yaw = 0;
    world.camera.pitch = 0;
    world.camera.roll = 0;
    world.camera.fov = 70;
    engine.grabMouse(true);

    auto score = std::make_shared<Collections2d::Text>();
    auto cross = std::make_shared<Collections2d::Text>();
    cross->text = "+";
    auto banner = std::make_shared<Collections2d::Text>();
    banner->text = "";
    banner->characterSize = 56;
    Engine::c2d.gui.addObj(label("score", score, 0.02f, 0.04f));
    Engine::c2d.gui.addObj(label("cross", cross, 0.49f, 0.5f));
    Engine::c2d.gui.addObj(label("banner", banner, 0.3f, 0.35f));

    int collected = 0;
    bool paused = false;
    auto collect = [&](std::size_t index) {
        c3::Object& coin = scene.objects[index];
        coin.visible = false;  // hidden objects are out of every query
        ++collected;
        Engine::audio.playSound("examples/media/sound/blip.wav");
        std::cout << "coin collected: " << coin.name << " (" << collected << " of " << coinCount << ")" << std::endl;
        if (collected == coinCount)
            std::cout << "all " << coinCount << " coins collected" << std::endl;
    };

    bool leave = false;
    while (!leave && !engine.quit()) {
        while (!leave && engine.isStepped()) {
            engine.pollEvents();
            const Input& input = engine.input;
            // Every step moves the game on by the step's length: the steps
            // keep real time (catching up after slow frames), and a stall
            // beyond that is dropped rather than made one long leap.
            const float dt = Engine::stepSeconds();
            if (engine.getKeyDown(sf::Keyboard::Escape)) {
                leave = true;
                break;
            }
            if (engine.getKeyDown(sf::Keyboard::F12) && Engine::screenshot("coins-shot.png"))
                std::cout << "screenshot saved: coins-shot.png" << std::endl;
            if (input.focusLost && !paused) {
                paused = true;
                engine.grabMouse(false);
            }
            if (paused && (input.focusGained || engine.getButtonDown(sf::Mouse::Left))) {
                paused = false;
                engine.grabMouse(true);
            } else if (!paused) {
                // Gravity and jumping are the game's; the controller moves through the solids.
                if (player.last.grounded)
                    player.velocity.y = engine.getKeyDown(sf::Keyboard::Space) ? kJump : -0.5f;
                else
                    player.velocity.y -= kGravity * dt;
                player.update(world.camera, input, dt, &scene);

                // Touching a coin collects it...
                const v3f body = world.camera.position - v3f{0, player.eyeHeight - player.height / 2, 0};
                for (std::size_t index : scene.overlapSphere(body, player.height / 2, "coin"))
                    collect(index);
                // ... and so does clicking one under the cross.
                if (engine.getButtonDown(sf::Mouse::Left)) {
                    const c3::Ray aim = Engine::c3d.screenRay(Engine::width / 2.f, Engine::height / 2.f);
                    const std::optional<c3::RayHit> hit = scene.raycast(aim, kReach);
                    if (hit && hit->name.rfind("coin", 0) == 0)
                        collect(hit->index);
                }
            }
            for (int i = 0; i < coinCount; ++i)
                scene.objects[scene.objects.size() - coinCount + static_cast<std::size_t>(i)].transform.rotation.y +=
                    120 * dt;
            score->text = "Coins: " + std::to_string(collected) + " / " + std::to_string(coinCount)
                + (paused ? "   (paused: click to go on)" : "");
            banner->text = collected == coinCount ? "You win!" : "";

            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();
        }
        Engine::display();
    }

    engine.exit();
    return 0;
}
