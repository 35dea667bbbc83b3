// Programmable looks: a brick wall lit per pixel through a normal map, a
// figure walking in a circle under a spot light that casts shadows, a
// monitor showing what a camera in the ceiling sees (a view drawn into a
// render target) and a bloom pass that makes the lamp glow. Space pauses
// the walk, B switches the bloom, S the figure's shadow; Escape leaves.
#include <brasslark/engine.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

namespace c3 = Collections3d;

namespace {

// The shared π rounded to float: this scene turns its angles in float.
constexpr float kPiF = static_cast<float>(kPi);

// The figure walks round this point, this far from it, this fast.
const v3f kCircleCentre{0.3f, 0, -0.6f};
constexpr float kCircleRadius = 1.4f;
constexpr float kWalkDegreesPerSecond = 36;

c3::Object place(const std::string& name, std::shared_ptr<c3::Mesh> mesh, v3f position, v3f scale, c3::Color color)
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

// A plane standing up, facing +z, its image upright.
c3::Object upright(const std::string& name, std::shared_ptr<c3::Plane> plane, v3f position, float halfWidth,
    float halfHeight, c3::Color color)
{
    c3::Object object = place(name, std::move(plane), position, {halfWidth, halfHeight, 1}, color);
    object.transform.rotation.x = 90;
    return object;
}

// The figure's place and heading on its circle, `degrees` round it.
void walkTo(c3::Object& figure, float degrees)
{
    const float a = degrees * kPiF / 180.f;
    figure.transform.position = kCircleCentre + v3f{kCircleRadius * std::sin(a), 1, kCircleRadius * std::cos(a)};
    // The model faces +z; along the circle is a quarter turn on from the radius.
    figure.transform.rotation.y = degrees + 90;
}

std::string statusText(bool paused, bool bloom, bool shadow)
{
    return std::string("Space: ") + (paused ? "walk" : "pause") + "   B: bloom " + (bloom ? "on" : "off")
        + "   S: shadow " + (shadow ? "on" : "off") + "   Esc: leave";
}

} // namespace

int main()
{
    Engine engine;
    Engine::windowName = "Brasslark example: look";
    Engine::width = 640;
    Engine::height = 480;
    engine.setStep(16);
    // After a slow frame, up to 4 steps at once: the game keeps real time.
    Engine::maxCatchUpSteps = 4;
    engine.start();
    engine.nextStep();

    c3::World& world = Engine::c3d.world;
    c3::Scene& scene = world.scene;
    world.clearColor = {0.06f, 0.07f, 0.1f};

    // The floor and the wall behind it. The wall's bricks are only in its
    // normals: it is one colour, and the normal map bends the light per pixel.
    c3::Object floor = place("floor", std::make_shared<c3::Plane>(), {0, 0, 1}, {6, 1, 4}, {0.55f, 0.53f, 0.5f, 1});
    floor.texture->specular = {0, 0, 0, 1};
    scene.add(floor);
    auto bricks = std::make_shared<c3::Plane>();
    bricks->tileU = 6;  // a 256-pixel tile of the map every 2 units
    bricks->tileV = 2.5f;
    c3::Object wall = upright("wall", bricks, {0, 2.5f, -3}, 6, 2.5f, {0.62f, 0.32f, 0.24f, 1});
    wall.texture->specular = {0.25f, 0.22f, 0.2f, 1};
    wall.texture->shininess = 20;
    wall.texture->shader = c3::Shader::normalMapped("examples/media/look/bricks_normal.png");
    scene.add(wall);

    // The walking figure: two units tall, its feet at the model's y = -1.
    auto walker = std::make_shared<c3::Model>();
    walker->path = "assets/models/walker.gltf";
    c3::Object figure = place("figure", walker, {}, {1, 1, 1}, {1, 1, 1, 1});
    figure.texture->specular = {0, 0, 0, 1};  // cloth and skin: no highlights for the bloom to catch
    figure.animation.play("walk");
    float walked = 0;  // degrees round the circle
    walkTo(figure, walked);
    scene.add(figure);

    // The lamp over the front left: a spot light casting shadows, and a bulb
    // bright enough for the bloom to catch. Neither the bulb nor its shade
    // casts a shadow: the light is inside them.
    const v3f lamp{-2.2f, 4.1f, 2.0f};
    c3::Light spot;
    spot.name = "lamp";
    spot.setType(c3::LightType::Spot);
    spot.position = lamp;
    spot.direction = v3f{0.3f, 0.3f, -0.9f} - lamp;
    spot.spotCutoff = 38;
    spot.spotExponent = 4;
    spot.diffuse = {0.9f, 0.86f, 0.77f, 1};
    spot.specular = {0.8f, 0.8f, 0.75f, 1};
    spot.ambient = {0, 0, 0, 1};
    spot.castsShadows = true;
    spot.shadowSoftness = 1;
    // A dim blue fill from the right, so that what the lamp misses still shows.
    c3::Light fill;
    fill.name = "fill";
    fill.setType(c3::LightType::Directional);
    fill.direction = {0.6f, 0.7f, 0.5f};  // towards the light
    fill.diffuse = {0.16f, 0.18f, 0.24f, 1};
    fill.specular = {0, 0, 0, 1};
    fill.ambient = {0.1f, 0.1f, 0.12f, 1};
    scene.lights = {spot, fill};

    c3::Object bulb = place("bulb", std::make_shared<c3::Sphere>(), lamp, {0.16f, 0.16f, 0.16f}, {1, 1, 0.94f, 1});
    bulb.texture->lit = false;
    bulb.castsShadow = false;
    scene.add(bulb);
    c3::Object shade = place("shade", std::make_shared<c3::Cone>(), lamp + v3f{0, 0.22f, 0}, {0.3f, 0.16f, 0.3f},
        {0.2f, 0.2f, 0.22f, 1});
    shade.castsShadow = false;
    scene.add(shade);

    // The monitor on the left, on a post: its screen shows the picture the
    // ceiling camera draws into a render target, unlit like a real screen.
    auto picture = std::make_shared<c3::RenderTarget>(320, 240);
    picture->name = "ceiling camera";
    const v3f screenAt{-4.4f, 2.3f, 0.6f};
    scene.add(place("post", std::make_shared<c3::Cylinder>(), {screenAt.x, 0.75f, screenAt.z - 0.1f},
        {0.06f, 0.75f, 0.06f}, {0.25f, 0.25f, 0.28f, 1}));
    scene.add(place("casing", std::make_shared<c3::Cube>(), screenAt - v3f{0, 0, 0.1f}, {1.1f, 0.85f, 0.08f},
        {0.15f, 0.15f, 0.17f, 1}));
    c3::Object screen = upright("screen", std::make_shared<c3::Plane>(), screenAt, 1, 0.75f, {1, 1, 1, 1});
    screen.texture->lit = false;
    screen.texture->renderTarget = picture;
    scene.add(screen);

    // The ceiling camera looks straight down on the circle (-z at the top of
    // its picture); the monitor stays out of its sight, or the screen would
    // show its own previous picture. With no view drawing into the window,
    // world.camera fills the window as always.
    c3::View ceiling;
    ceiling.target = picture;
    ceiling.camera.position = kCircleCentre + v3f{0, 5.2f, 0};
    ceiling.camera.yaw = 0;
    ceiling.camera.pitch = 90;
    ceiling.camera.fov = 60;
    world.views = {ceiling};
    world.camera.position = {0.5f, 3, 6.6f};
    world.camera.lookAt({-0.5f, 1.8f, -0.8f});

    // Bright parts glow into their surroundings: the bulb, not the lit floor
    // or the figure.
    const std::shared_ptr<c3::Shader> bloom = c3::Shader::bloom(0.9f, 1.3f);
    Engine::c3d.postEffects = {bloom};

    auto status = std::make_shared<Collections2d::Text>();
    status->characterSize = 18;
    Collections2d::Object statusLine;
    statusLine.name = "status";
    statusLine.mesh = status;
    statusLine.transform.position = {0.02f, 0.03f, 0.f};
    Engine::c2d.gui.addObj(statusLine);

    bool paused = false, bloomOn = true, shadowOn = true;
    bool leave = false;
    while (!leave && !engine.quit()) {
        while (!leave && engine.isStepped()) {
            engine.pollEvents();
            if (engine.getKeyDown(sf::Keyboard::Escape)) {
                leave = true;
                break;
            }
            c3::Object& walking = scene.getObject("figure");
            if (engine.getKeyDown(sf::Keyboard::Space)) {
                paused = !paused;
                if (paused)
                    walking.animation.pause();
                else
                    walking.animation.resume();
            }
            if (engine.getKeyDown(sf::Keyboard::B)) {
                bloomOn = !bloomOn;
                Engine::c3d.postEffects.clear();
                if (bloomOn)
                    Engine::c3d.postEffects.push_back(bloom);
            }
            if (engine.getKeyDown(sf::Keyboard::S)) {
                shadowOn = !shadowOn;
                walking.castsShadow = shadowOn;
            }
            status->text = statusText(paused, bloomOn, shadowOn);

            if (!paused) {
                walked = std::fmod(walked + kWalkDegreesPerSecond * Engine::stepSeconds(), 360.f);
                walkTo(walking, walked);
            }

            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();  // the walk animation moves on by one step
        }
        Engine::display();
    }

    engine.exit();
    return 0;
}
