/*
 * Runs the demo from start to finish: settings, window, a timed intro, then a scene to walk
 * through. Each scene has a setup function that empties both canvases and registers its objects, a
 * step function without a loop, and a loop function that drives it. A loop pass polls, steps and
 * updates the canvases when isStepped() says so, then displays. The step functions find their
 * objects by name, so those names must match the ones used in setup. The canvases are reached
 * through Engine itself, so both scenes share them.
 */
#include "game.h"

#include <cmath>
#include <memory>

Configs configs;
// The scene functions that take an Engine& parameter hide this global behind it; runGame() passes
// this instance in.
Engine engine;

namespace {

void setGrey(Collections2d::Object& object, float grey)
{
    // Alpha stays 1, so a fade runs between black and white and the text never turns transparent:
    // grey 0.5 gives {0.5, 0.5, 0.5, 1}.
    object.texture.color = {grey, grey, grey, 1.f};
}

void setAlpha(Collections2d::Object& object, float alpha)
{
    // The opacity changed here belongs to the mesh, not the object, and runs from 0 to 255. An
    // object with no mesh, or with another kind of mesh, is left as it is.
    if (auto image = dynamic_cast<Collections2d::Image*>(object.mesh.get()))
        image->alpha = alpha;
}

Collections2d::Object makeLogo(const char* name, const char* path, float right, float bottom, float width, float height, float y)
{
    auto image = std::make_shared<Collections2d::Image>();
    image->path = path;
    image->left = 0;
    image->top = 0;
    image->right = right;
    image->bottom = bottom;
    image->width = width;
    image->height = height;
    // Starts invisible, because introStep() does not touch the logos before step 401.
    image->alpha = 0;
    Collections2d::Object object;
    object.name = name;
    object.mesh = image;
    object.transform.position = {0.5f, y, 0.f};
    object.transform.align = 1;
    return object;
}

// Every object gets a Texture of its own, so setting the colour of one leaves the others
// unchanged.
template <typename MeshType>
Collections3d::Object makeObject(const char* name, std::shared_ptr<MeshType> mesh)
{
    Collections3d::Object object;
    object.name = name;
    object.mesh = std::move(mesh);
    object.texture = std::make_shared<Collections3d::Texture>();
    return object;
}

} // namespace

// ---------------------------------------------------------------------------
// Intro

void introSetup()
{
    Canvas& c2d = Engine::c2d;
    // Names need not be unique and get() returns the first match, so a leftover object with the
    // same name would be animated in place of the new one.
    c2d.gui.deleteAll();
    Engine::c3d.world.scene.clearAll();

    auto text = std::make_shared<Collections2d::Text>();
    text->text = "By Corvanth";
    text->characterSize = 72;
    text->fontPath = "fonts/OstrichSans-Medium.otf";
    Collections2d::Object title;
    title.name = "titulo1";
    title.mesh = text;
    title.transform.position = {0.5f, 0.5f, 0.f};
    title.transform.align = 1;
    c2d.gui.addObj(title);

    c2d.loadTexture("assets/images/sfml.png");
    c2d.loadTexture("assets/images/open_gl.png");

    c2d.gui.addObj(makeLogo("imagem1", "assets/images/open_gl.png", 348, 145, 300, 120, 0.3f));
    c2d.gui.addObj(makeLogo("imagem2", "assets/images/sfml.png", 1001, 304, 300, 90, 0.7f));
}

bool introStep(IntroState& state)
{
    Collections2d::Gui& gui = Engine::c2d.gui;
    // These references point into the registry's vector; they hold through the step because
    // nothing is added or removed here.
    Collections2d::Object& title = gui.get("titulo1");
    Collections2d::Object& logo1 = gui.get("imagem1");
    Collections2d::Object& logo2 = gui.get("imagem2");

    const int n = state.step;
    if (n > 600)
        return false;
    // Each phase lasts 200 steps and fade counts within it: step 350 has fade 150, step 450 has
    // fade 50.
    if (n == 201 || n == 401)
        state.fade = 1;
    // Both ramps meet at 1 when fade is 100, and falling reaches 0 at 200. Outside its own half a
    // ramp leaves 0..1 (rising is 1.5 at fade 150), so the branches below must pick the right one.
    const float rising = static_cast<float>(state.fade) / 100.f;
    const float falling = (200.f - static_cast<float>(state.fade)) / 100.f;
    if (n <= 100 || (n >= 202 && n <= 300)) {
        setGrey(title, rising);
    } else if (n <= 200 || (n >= 301 && n <= 400)) {
        setGrey(title, falling);
    } else if (n == 201) {
        // Step 200 left the title black, so the wording changes unseen.
        if (auto text = dynamic_cast<Collections2d::Text*>(title.mesh.get()))
            text->text = "Brasslark";
    } else {
        // Covers steps 401 to 600: step 450 gives 0.5 * 255 = 127.5, and step 600 ends at 0.
        const float alpha = (n <= 500 ? rising : falling) * 255.f;
        setAlpha(logo1, alpha);
        setAlpha(logo2, alpha);
    }
    ++state.step;
    ++state.fade;
    return true;
}

int intro(Engine& engine)
{
    introSetup();
    IntroState state;
    while (!engine.quit()) {
        if (engine.isStepped()) {
            engine.pollEvents();
            if (!introStep(state))
                return 0;
            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();
        }
        Engine::display();
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Walk scene

WalkState walkSetup(Engine& engine)
{
    Engine::c2d.gui.deleteAll();
    Collections3d::Scene& scene = Engine::c3d.world.scene;
    scene.clearAll();

    auto hint = std::make_shared<Collections2d::Text>();
    hint->text = "Esc para sair.";
    hint->characterSize = 20;
    Collections2d::Object aviso;
    aviso.name = "aviso";
    aviso.mesh = hint;
    aviso.transform.position = {0.1f, 0.1f, 0.f};
    Engine::c2d.gui.addObj(aviso);

    Collections3d::Object cube = makeObject("cubo1", std::make_shared<Collections3d::Cube>());
    cube.texture->setTexture("assets/images/check_uv_map.png", 0);
    scene.add(cube);

    Collections3d::Object slab = makeObject("cubo2", std::make_shared<Collections3d::Cube>());
    slab.transform.position = {0.f, -2.f, 0.f};
    slab.transform.scale = {5.f, 1.f, 5.f};
    slab.texture->setColor(1);
    scene.add(slab);

    auto sphereMesh = std::make_shared<Collections3d::Sphere>();
    sphereMesh->setResolution(32);
    Collections3d::Object sphere = makeObject("esfera1", sphereMesh);
    sphere.transform.position = {3.f, 0.f, 0.f};
    sphere.texture->setColor(3);
    scene.add(sphere);

    Engine::c3d.loadTextureToGL("assets/images/check_uv_map.png", 0);

    engine.mouseVisible(false);
    engine.setMousePosition(0.5f, 0.5f);
    WalkState state;
    // Without this starting point the first delta would be the whole cursor position: at x = 320
    // and sensitivity 1 the camera would turn 320 degrees.
    state.previousMouse = Vec2i(engine.mousePosition.x, engine.mousePosition.y);
    return state;
}

WalkKeys readWalkKeys(Engine& engine)
{
    WalkKeys keys;
    keys.back = engine.getKey(sf::Keyboard::S);
    keys.forward = engine.getKey(sf::Keyboard::W);
    keys.right = engine.getKey(sf::Keyboard::D);
    keys.left = engine.getKey(sf::Keyboard::A);
    keys.up = engine.getKey(sf::Keyboard::Space);
    keys.down = engine.getKey(sf::Keyboard::LShift);
    return keys;
}

void wrapAngle(float& angle)
{
    // fmod keeps the sign of its input, so -370 becomes -10 and then 350, while 725 becomes 5.
    angle = std::fmod(angle, 360.f);
    if (angle < 0.f)
        angle += 360.f;
    // A tiny negative angle plus 360 rounds to 360 itself.
    if (angle >= 360.f)
        angle = 0.f;
}

bool walkStep(WalkState& state, Engine& engine, const WalkKeys& keys)
{
    if (engine.getKeyDown(sf::Keyboard::Escape))
        return false;

    Collections3d::Camera& camera = Engine::c3d.world.camera;
    // Yaw is kept in degrees, but sin and cos take radians. At yaw 0 forward lowers z; at yaw 90
    // it raises x. Pitch plays no part, so walking stays level.
    const float theta = static_cast<float>(static_cast<double>(camera.yaw) * kPi / 180.0);
    const float sinTheta = std::sin(theta);
    const float cosTheta = std::cos(theta);
    const float v = state.speed;
    v3f& p = camera.position;
    if (keys.back) {
        p.x -= sinTheta * v;
        p.z += cosTheta * v;
    }
    if (keys.forward) {
        p.x += sinTheta * v;
        p.z -= cosTheta * v;
    }
    if (keys.right) {
        p.x += cosTheta * v;
        p.z += sinTheta * v;
    }
    if (keys.left) {
        p.x -= cosTheta * v;
        p.z -= sinTheta * v;
    }
    if (keys.up)
        p.y += v;
    if (keys.down)
        p.y -= v;

    // The turn comes after the move, so this step walked along the old yaw and the new heading
    // counts from the next one.
    const Vec2i current(engine.mousePosition.x, engine.mousePosition.y);
    const Vec2i delta = current - state.previousMouse;
    camera.yaw += static_cast<float>(delta.x) * state.sensitivity;
    camera.pitch += static_cast<float>(delta.y) * state.sensitivity;
    state.previousMouse = current;

    wrapAngle(camera.pitch);
    wrapAngle(camera.yaw);
    wrapAngle(camera.roll);

    Collections3d::Object& cube = Engine::c3d.world.scene.getObject("cubo1");
    cube.transform.rotation.x += 1.f;
    cube.transform.rotation.y += 1.f;
    cube.transform.rotation.z += 1.f;
    return true;
}

int jogo(Engine& engine)
{
    WalkState state = walkSetup(engine);
    while (!engine.quit()) {
        if (engine.isStepped()) {
            engine.pollEvents();
            if (!walkStep(state, engine, readWalkKeys(engine))) {
                // walkSetup() hid the cursor, so both ways out of this function have to show it
                // again.
                engine.mouseVisible(true);
                return 0;
            }
            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();
        }
        Engine::display();
    }
    engine.mouseVisible(true);
    return 0;
}

// ---------------------------------------------------------------------------
// Program

Configs startupSettings()
{
    Loader loader;
    // The comparison below needs configs to still hold the defaults, so this has to run before
    // anything changes them.
    const Configs read = loader.loadConfig();
    // A file holding the defaults (or nothing) is (re)written in the five-line form.
    if (read == configs)
        loader.saveConfig(configs);
    else
        configs = read;
    return configs;
}

int runGame()
{
    startupSettings();
    Engine::fullscreen = configs.fullscreen;
    Engine::width = configs.width;
    Engine::height = configs.height;
    Engine::showFPS = configs.showFPS;
    Engine::windowName = "Brasslark - V0.0";
    engine.setStep(16);
    engine.start();
    engine.nextStep();
    // intro() returns 0 whether its timeline ended or the engine quit, so jogo() is called either
    // way; it tests quit() before its first step, but its setup has run by then.
    intro(engine);
    jogo(engine);
    engine.exit();
    return 0;
}
