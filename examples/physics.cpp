// Knock things over: a first-person scene with bodies that fall, roll and
// swing. Walk with W A S D (or the arrow keys) and look with the mouse; a
// left click or E throws a ball where you look. Bring down the tower of
// boxes, swing the door open by walking into it or hitting it, and push the
// crate about. Escape leaves.
#include <brasslark/engine.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace c3 = Collections3d;

namespace {

constexpr float kGravity = 9.8f;     // the player's fall, units per second per second
constexpr float kThrowSpeed = 16;    // units per second
constexpr int kMostBalls = 24;       // the oldest ball goes when one more is thrown
constexpr float kBoxHalf = 0.3f;     // the tower's boxes are 0.6 across

// The tower: three boxes a level, four levels, left of the way ahead.
constexpr int kPerLevel = 3;
constexpr int kLevels = 4;
constexpr int kBoxes = kPerLevel * kLevels;
const v3f kTowerFoot{-2.2f, 0, 0};

// The door: hinged on its left edge in a wall right of the way ahead,
// swinging away from the player, at most 110 degrees.
const v3f kHinge{2.4f, 0, 0};
constexpr float kDoorWidth = 1.2f;
constexpr float kDoorHeight = 2.1f;

c3::Object thing(const std::string& name, std::shared_ptr<c3::Mesh> mesh, v3f position, v3f scale, c3::Color color)
{
    c3::Object object;
    object.name = name;
    object.mesh = std::move(mesh);
    object.transform.position = position;
    object.transform.scale = scale;
    object.texture = std::make_shared<c3::Texture>();
    object.texture->color = color;
    object.texture->normalize = true;  // lit as they look whatever their scale
    return object;
}

std::shared_ptr<c3::Body> body(c3::BodyKind kind, float mass = 1)
{
    auto b = std::make_shared<c3::Body>();
    b->kind = kind;
    b->mass = mass;
    return b;
}

// How far the door has swung open, degrees, from where its middle is now.
float doorAngle(const c3::Scene& scene)
{
    const v3f middle = scene.worldPosition("door") - kHinge;
    return std::atan2(-middle.z, middle.x) * 180.f / static_cast<float>(kPi);
}

// A box of the given half sizes as triangles of its own, to be drawn at
// scale 1: a dynamic body's object turns with the body, and a turning
// object's scale would stretch it along the world's axes instead of its own.
std::shared_ptr<c3::ArrayMesh> boxMesh(v3f half)
{
    auto mesh = std::make_shared<c3::ArrayMesh>();
    const v3f axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a)
        for (float side : {1.f, -1.f}) {
            // u x v points out of the face, so the corners run counter-clockwise seen from outside.
            const v3f normal = axes[a] * side;
            v3f u = axes[(a + 1) % 3], v = axes[(a + 2) % 3];
            if (side < 0)
                std::swap(u, v);
            const auto corner = [&](float i, float j) {
                const v3f p = normal + u * i + v * j;
                return v3f{p.x * half.x, p.y * half.y, p.z * half.z};
            };
            const auto first = static_cast<std::uint32_t>(mesh->positions.size());
            for (v3f p : {corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)}) {
                mesh->positions.push_back(p);
                mesh->normals.push_back(normal);
            }
            for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
                mesh->indices.push_back(first + k);
        }
    return mesh;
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
    Engine::windowName = "Brasslark example: physics";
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

    c3::Light sun;
    sun.setType(c3::LightType::Directional);
    sun.direction = {0.4f, 1.f, 0.7f};  // towards the light
    sun.diffuse = {0.8f, 0.78f, 0.72f, 1};
    sun.ambient = {0.38f, 0.38f, 0.42f, 1};
    sun.specular = {0, 0, 0, 1};
    scene.lights.push_back(sun);

    // The ground: a static body, its top at y = 0. Everything stands on it,
    // the player included.
    auto cube = std::make_shared<c3::Cube>();
    c3::Object ground = thing("ground", cube, {0, -0.5f, 0}, {14, 0.5f, 14}, {0.5f, 0.6f, 0.45f, 1});
    ground.body = body(c3::BodyKind::Static);
    scene.add(ground);

    // The tower: dynamic boxes stacked in a running bond, each level's boxes
    // half a box along from the level below. Each box is fitted with a box
    // from its mesh.
    std::vector<v3f> towerPlaces;
    for (int level = 0; level < kLevels; ++level)
        for (int i = 0; i < kPerLevel; ++i) {
            const float along = (i - 1) * 2 * kBoxHalf + (level % 2 ? kBoxHalf / 2 : -kBoxHalf / 2);
            const v3f at = kTowerFoot + v3f{along, kBoxHalf + level * 2 * kBoxHalf, 0};
            const bool light = (level + i) % 2 == 0;
            c3::Object box = thing("box" + std::to_string(towerPlaces.size() + 1), cube, at,
                {kBoxHalf, kBoxHalf, kBoxHalf}, light ? c3::Color{0.9f, 0.45f, 0.15f, 1} : c3::Color{0.75f, 0.2f, 0.12f, 1});
            box.body = body(c3::BodyKind::Dynamic, 1);
            box.body->friction = 0.6f;
            scene.add(box);
            towerPlaces.push_back(at);
        }

    // The wall with the doorway: static posts and a lintel round the door.
    const c3::Color stone{0.62f, 0.6f, 0.58f, 1};
    const float doorMiddle = kHinge.x + kDoorWidth / 2;
    c3::Object leftWall = thing("wall left", cube, {kHinge.x - 0.85f, 1.25f, 0}, {0.8f, 1.25f, 0.15f}, stone);
    c3::Object rightWall = thing("wall right", cube, {kHinge.x + kDoorWidth + 0.85f, 1.25f, 0}, {0.8f, 1.25f, 0.15f}, stone);
    c3::Object lintel = thing("lintel", cube, {doorMiddle, kDoorHeight + 0.25f, 0}, {kDoorWidth / 2 + 0.05f, 0.15f, 0.15f}, stone);
    for (c3::Object* part : {&leftWall, &rightWall, &lintel}) {
        part->body = body(c3::BodyKind::Static);
        scene.add(*part);
    }

    // The door: a dynamic body hung on a hinge, a box of its own size at
    // scale 1, so that the knob riding on it is not squashed by the door's
    // scale. It clears the ground and the frame by a little, so that only
    // the hinge holds it.
    c3::Object door = thing("door", boxMesh({kDoorWidth / 2 - 0.03f, kDoorHeight / 2 - 0.02f, 0.05f}),
        {doorMiddle, kDoorHeight / 2 + 0.04f, 0}, {1, 1, 1}, {0.55f, 0.36f, 0.2f, 1});
    door.body = body(c3::BodyKind::Dynamic, 15);
    door.body->shape = c3::BodyShape::Box;  // fitted to the mesh
    door.body->angularDamping = 0.4f;  // it swings, and slows as a real one does
    scene.add(door);
    c3::Object knob = thing("door knob", std::make_shared<c3::Sphere>(), {kDoorWidth / 2 - 0.15f, 0, 0.09f},
        {0.05f, 0.05f, 0.05f}, {0.9f, 0.75f, 0.3f, 1});
    knob.parent = "door";
    scene.add(knob);

    c3::Joint hinge;
    hinge.kind = c3::JointKind::Hinge;
    hinge.first = "door";  // held to the world
    hinge.anchor = kHinge + v3f{0, kDoorHeight / 2, 0};
    // A hinge's angle grows as the door turns about its axis the way a
    // rotation does (anticlockwise seen from the axis's tip): pointing up,
    // the door opens away from the player.
    hinge.axis = {0, 1, 0};
    hinge.limited = true;
    hinge.lower = 0;
    hinge.upper = 110;
    scene.joints.push_back(hinge);

    // The crate: heavy, but lighter than the player pushes (Physics::pushMass),
    // so walking into it moves it at the walking speed.
    c3::Object crate = thing("crate", cube, {-2.5f, 0.45f, 4}, {0.45f, 0.45f, 0.45f}, {0.8f, 0.62f, 0.3f, 1});
    crate.body = body(c3::BodyKind::Dynamic, 40);
    crate.body->friction = 0.7f;
    scene.add(crate);

    // The player starts south, the tower ahead on the left, the door ahead
    // on the right.
    FirstPersonController player;
    player.collide = true;
    world.camera.position = {0, player.eyeHeight, 8};
    world.camera.yaw = 0;
    world.camera.pitch = 0;
    world.camera.roll = 0;
    world.camera.fov = 70;
    engine.grabMouse(true);

    auto status = std::make_shared<Collections2d::Text>();
    status->characterSize = 18;
    auto cross = std::make_shared<Collections2d::Text>();
    cross->text = "+";
    Engine::c2d.gui.addObj(label("status", status, 0.02f, 0.03f));
    Engine::c2d.gui.addObj(label("cross", cross, 0.49f, 0.47f));

    auto ballMesh = std::make_shared<c3::Sphere>();
    auto ballLook = std::make_shared<c3::Texture>();
    ballLook->color = {0.2f, 0.35f, 0.9f, 1};
    ballLook->normalize = true;
    int thrown = 0, hits = 0;
    int lastInPlace = kBoxes, lastDoorTens = 0;

    bool leave = false;
    while (!leave && !engine.quit()) {
        while (!leave && engine.isStepped()) {
            engine.pollEvents();
            const Input& input = engine.input;
            const float dt = Engine::stepSeconds();
            if (engine.getKeyDown(sf::Keyboard::Escape)) {
                leave = true;
                break;
            }

            // The player falls when there is nothing under its feet; the
            // controller walks it through the bodies, pushing the ones that give.
            player.velocity.y = player.last.grounded ? -0.5f : player.velocity.y - kGravity * dt;
            player.update(world.camera, input, dt, &scene);

            // A throw: a ball in front of the eye, flying where the camera looks.
            if (engine.getButtonDown(sf::Mouse::Left) || engine.getKeyDown(sf::Keyboard::E)) {
                const v3f forward = world.camera.forward();
                c3::Object ball;
                ball.name = "ball" + std::to_string(++thrown);
                ball.mesh = ballMesh;
                ball.texture = ballLook;
                ball.transform.position = world.camera.position + forward * 0.6f;
                ball.transform.scale = {0.18f, 0.18f, 0.18f};
                ball.body = body(c3::BodyKind::Dynamic, 4);
                ball.body->velocity = forward * kThrowSpeed;
                ball.body->restitution = 0.3f;
                ball.body->linearDamping = 0.05f;  // rolls to a stop on the ground
                scene.add(ball);
                std::cout << "ball " << thrown << " thrown" << std::endl;
                if (thrown > kMostBalls)
                    scene.remove("ball" + std::to_string(thrown - kMostBalls));
            }

            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();  // the bodies move on by one step

            // A ball meeting anything but the ground is a hit.
            for (const c3::Contact& contact : scene.contacts()) {
                if (contact.phase != c3::ContactPhase::Begin)
                    continue;
                const bool ball = contact.first.rfind("ball", 0) == 0 || contact.second.rfind("ball", 0) == 0;
                const bool ground = contact.first == "ground" || contact.second == "ground";
                hits += ball && !ground;
            }

            // A box is in place while it is within a box's size of where it
            // was stacked.
            int inPlace = 0;
            for (int i = 0; i < kBoxes; ++i) {
                const v3f moved = scene.worldPosition("box" + std::to_string(i + 1)) - towerPlaces[static_cast<std::size_t>(i)];
                inPlace += length(moved) < 2 * kBoxHalf;
            }
            if (inPlace != lastInPlace) {
                lastInPlace = inPlace;
                std::cout << "tower: " << inPlace << " of " << kBoxes << " boxes in place" << std::endl;
            }
            const float angle = doorAngle(scene);
            const int tens = static_cast<int>(std::floor(angle / 10)) * 10;
            if (tens != lastDoorTens) {
                lastDoorTens = tens;
                std::cout << "door: " << tens << " degrees" << std::endl;
            }
            status->text = "Boxes in place: " + std::to_string(inPlace) + " / " + std::to_string(kBoxes)
                + "   Door: " + std::to_string(static_cast<int>(std::lround(angle))) + " deg   Hits: "
                + std::to_string(hits) + "   Click/E: throw";
        }
        Engine::display();
    }

    engine.exit();
    return 0;
}
