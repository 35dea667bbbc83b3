// Two players on one keyboard, each in their own half of the window, and a
// map from above over both halves: three views of one scene. Red walks with
// W and S and turns with A and D; blue with the arrow keys. Pillars and
// cones stand in the way, and walls nobody can see (objects that are not
// drawn) keep both players in the field. Space prints where the players
// are; Escape leaves.
#include <brasslark/engine.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

namespace c3 = Collections3d;

// The field is 20 x 20, centred on the origin.
constexpr float kHalfField = 10;
constexpr float kBodyRadius = 0.45f, kBodyHeight = 1.6f;

std::shared_ptr<c3::Texture> colored(float r, float g, float b)
{
    auto surface = std::make_shared<c3::Texture>();
    surface->color = {r, g, b, 1};
    // Lit as they look whatever their scale.
    surface->normalize = true;
    return surface;
}

c3::Object thing(const std::string& name, std::shared_ptr<c3::Mesh> mesh, v3f position, v3f scale,
    std::shared_ptr<c3::Texture> surface, bool solid)
{
    c3::Object o;
    o.name = name;
    o.mesh = std::move(mesh);
    o.transform.position = position;
    o.transform.scale = scale;
    o.texture = std::move(surface);
    o.solid = solid;
    return o;
}

struct Player {
    std::string name;
    float yaw = 0;                 // degrees; 0 looks along -z
    sf::Keyboard::Key ahead, back, left, right;
};

// A player is a body, a head riding on it and a nose showing which way it faces.
void addPlayer(c3::Scene& scene, const Player& p, v3f at, std::shared_ptr<c3::Texture> surface)
{
    scene.add(thing(p.name, std::make_shared<c3::Cylinder>(), {at.x, kBodyHeight / 2, at.z},
        {kBodyRadius, kBodyHeight / 2, kBodyRadius}, surface, false));
    // Riding on the body: sizes and places are in its space (radius 0.45, half height 0.8).
    scene.add(thing(p.name + " head", std::make_shared<c3::Sphere>(), {0, 1.45f, 0}, {0.8f, 0.45f, 0.8f}, surface, false));
    scene.objects.back().parent = p.name;
    c3::Object nose = thing(p.name + " nose", std::make_shared<c3::Cone>(), {0, 0.5f, -1.2f}, {0.35f, 0.3f, 0.35f},
        colored(0.95f, 0.85f, 0.3f), false);
    nose.parent = p.name;
    nose.transform.rotation.x = -90;   // the tip forward
    scene.add(nose);
}

// One step of a player: turn, then walk, sliding along what is solid.
void step(Engine& engine, c3::Scene& scene, Player& p, float seconds)
{
    if (engine.getKey(p.left))
        p.yaw -= 120 * seconds;
    if (engine.getKey(p.right))
        p.yaw += 120 * seconds;
    float walk = 0;
    if (engine.getKey(p.ahead))
        walk += 5;
    if (engine.getKey(p.back))
        walk -= 3;
    c3::Object& body = *scene.find(p.name);
    body.transform.rotation.y = -p.yaw;
    const v3f from = body.transform.position;
    const v3f to = from + cameraForward(p.yaw, 0) * (walk * seconds);
    // Everything solid but the player itself.
    const c3::QueryFilter others = [&](const c3::Object& o) { return o.name != p.name; };
    body.transform.position = scene.moveCapsule(from, to, kBodyRadius, kBodyHeight, others).position;
}

// A camera behind and above a player, looking the way it faces.
void follow(c3::Camera& camera, const c3::Scene& scene, const Player& p)
{
    const v3f at = scene.find(p.name)->transform.position;
    camera.yaw = p.yaw;
    camera.pitch = 18;
    camera.roll = 0;
    camera.position = at - cameraForward(p.yaw, 0) * 5.5f + v3f{0, 2.6f, 0};
}

Collections2d::Object label(const std::string& name, const std::string& text, float x, float y, int align)
{
    auto words = std::make_shared<Collections2d::Text>();
    words->text = text;
    words->characterSize = 16;
    Collections2d::Object o;
    o.name = name;
    o.mesh = words;
    o.transform.position = {x, y, 0};
    o.transform.align = align;
    return o;
}

} // namespace

int main()
{
    Engine engine;
    Engine::windowName = "Brasslark example: split screen";
    Engine::width = 640;
    Engine::height = 480;
    engine.setStep(16);
    Engine::maxCatchUpSteps = 4;
    engine.start();
    engine.nextStep();

    c3::World& world = Engine::c3d.world;
    world.clearColor = {0.35f, 0.5f, 0.7f};
    c3::Scene& scene = world.scene;

    scene.add(thing("field", std::make_shared<c3::Plane>(), {0, 0, 0}, {kHalfField, 1, kHalfField},
        colored(0.3f, 0.55f, 0.25f), false));
    // Pillars and cones to walk round.
    const v3f pillars[] = {{-4, 0, -3}, {4, 0, -3}, {0, 0, -7}, {-7, 0, 5}, {7, 0, 5}};
    for (std::size_t i = 0; i < 5; ++i)
        scene.add(thing("pillar" + std::to_string(i), std::make_shared<c3::Cylinder>(),
            {pillars[i].x, 1.5f, pillars[i].z}, {0.7f, 1.5f, 0.7f}, colored(0.7f, 0.7f, 0.72f), true));
    scene.add(thing("cone0", std::make_shared<c3::Cone>(), {0, 1, 2}, {1, 1, 1}, colored(0.85f, 0.45f, 0.15f), true));
    // The field's edge: walls that stop the players but are not drawn.
    const v3f walls[4][2] = {{{0, 1, -kHalfField - 0.5f}, {kHalfField + 1, 1, 0.5f}},
        {{0, 1, kHalfField + 0.5f}, {kHalfField + 1, 1, 0.5f}}, {{-kHalfField - 0.5f, 1, 0}, {0.5f, 1, kHalfField + 1}},
        {{kHalfField + 0.5f, 1, 0}, {0.5f, 1, kHalfField + 1}}};
    for (int i = 0; i < 4; ++i) {
        scene.add(thing("wall" + std::to_string(i), std::make_shared<c3::Cube>(), walls[i][0], walls[i][1], nullptr, true));
        scene.objects.back().drawn = false;
    }

    Player red{"red", 0, sf::Keyboard::W, sf::Keyboard::S, sf::Keyboard::A, sf::Keyboard::D};
    Player blue{"blue", 180, sf::Keyboard::Up, sf::Keyboard::Down, sf::Keyboard::Left, sf::Keyboard::Right};
    // Face to face across the field.
    addPlayer(scene, red, {-2, 0, 6}, colored(0.9f, 0.12f, 0.1f));
    addPlayer(scene, blue, {2, 0, -6}, colored(0.12f, 0.3f, 0.95f));
    // The players are solid to each other once both stand.
    scene.find("red")->solid = true;
    scene.find("blue")->solid = true;

    c3::Light sun;
    sun.type = 1;
    sun.direction = {0.3f, 1, 0.5f};   // towards the light
    sun.ambient = {0.35f, 0.35f, 0.35f, 1};
    sun.specular = {0.2f, 0.2f, 0.2f, 1};
    scene.lights.push_back(sun);

    // Red on the left half, blue on the right, the map over the middle of
    // both at the top, drawn last so it covers them there.
    c3::View left, right, map;
    left.x = 0;
    left.width = 0.5f;
    right.x = 0.5f;
    right.width = 0.5f;
    map.x = 0.375f;
    map.width = 0.25f;
    map.height = 0.3f;
    map.camera.position = {0, 30, 0};
    map.camera.pitch = 90;   // straight down, -z at the top
    map.camera.yaw = 0;
    map.camera.fov = 42;
    world.views = {left, right, map};

    Engine::c2d.gui.addObj(label("red keys", "Red: W S to walk, A D to turn", 0.02f, 0.93f, 0));
    Engine::c2d.gui.addObj(label("blue keys", "Blue: arrow keys", 0.98f, 0.93f, 2));
    Engine::c2d.gui.addObj(label("leave", "Esc: leave", 0.98f, 0.02f, 2));

    bool leave = false;
    while (!leave && !engine.quit()) {
        while (!leave && engine.isStepped()) {
            engine.pollEvents();
            if (engine.getKeyDown(sf::Keyboard::Escape)) {
                leave = true;
                break;
            }
            step(engine, scene, red, Engine::stepSeconds());
            step(engine, scene, blue, Engine::stepSeconds());
            if (engine.getKeyDown(sf::Keyboard::Space)) {
                for (const Player* p : {&red, &blue}) {
                    const v3f at = scene.find(p->name)->transform.position;
                    std::printf("%s at %.2f %.2f\n", p->name.c_str(), at.x, at.z);
                }
                std::fflush(stdout);
            }
            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();
        }
        follow(world.views[0].camera, scene, red);
        follow(world.views[1].camera, scene, blue);
        Engine::display();
    }
    engine.exit();
    return 0;
}
