// My game: a red cube turning on a checkered slab under a sky, a house on
// the left, a figure walking on the spot on the right, a glow above the
// cube, a line of text and a blip at the start. Escape or the window's close
// button leaves. Every file it names comes with the engine: run it from any
// folder.
#include <brasslark/engine.h>

#include <memory>
#include <string>
#include <utility>

namespace c3 = Collections3d;

namespace {

c3::Object thing(const std::string& name, std::shared_ptr<c3::Mesh> mesh, v3f position)
{
    c3::Object object;
    object.name = name;
    object.mesh = std::move(mesh);
    object.transform.position = position;
    object.texture = std::make_shared<c3::Texture>();
    return object;
}

std::shared_ptr<c3::Model> model(const std::string& path)
{
    auto mesh = std::make_shared<c3::Model>();
    mesh->path = path;
    return mesh;
}

} // namespace

int main()
{
    Engine engine;
    Engine::windowName = "My game";
    Engine::width = 800;
    Engine::height = 600;
    engine.setStep(16);  // the game's logic runs in steps of 16 ms
    engine.start();      // opens the window; without an X display, says so and exits
    engine.nextStep();

    c3::World& world = Engine::c3d.world;
    c3::Scene& scene = world.scene;
    world.sky.cross = "examples/media/outdoor/sky.png";  // six faces in one image

    c3::Object cube = thing("cube", std::make_shared<c3::Cube>(), {0, 0, 0});
    cube.texture->setColor(2);  // red
    scene.add(cube);

    c3::Object slab = thing("slab", std::make_shared<c3::Cube>(), {0, -1.6f, 0});
    slab.transform.scale = {1.6f, 0.2f, 1.6f};
    slab.texture->setTexture("assets/images/check_uv_map.png", 0);
    scene.add(slab);

    // The house's MTL and wall image are found beside its OBJ; the figure's
    // buffers beside its glTF.
    scene.add(thing("house", model("assets/models/house.obj"), {-2.7f, 0, 0}));
    c3::Object walker = thing("walker", model("assets/models/walker.gltf"), {2.7f, 0, 0});
    walker.animation.play("walk");
    scene.add(walker);

    c3::Billboard glow;
    glow.name = "glow";
    glow.position = {0, 2, 0};
    glow.color = {1, 0.55f, 0.1f, 1};
    glow.image = "examples/media/outdoor/flame.png";
    glow.blending = c3::Blending::Additive;
    scene.billboards.push_back(glow);

    // Five units in front of the cube, looking straight at it.
    c3::Camera& camera = world.camera;
    camera.position = {0, 0, 5};
    camera.yaw = 0;
    camera.pitch = 0;

    auto text = std::make_shared<Collections2d::Text>();
    text->text = "My game - Escape leaves";
    Collections2d::Object title;
    title.name = "title";
    title.mesh = text;
    title.transform.position = {0.05f, 0.05f, 0.f};  // fractions of the window
    Engine::c2d.gui.addObj(title);

    // Without a sound device the engine says so once and plays nothing.
    Engine::audio.playSound("examples/media/sound/blip.wav");

    while (!engine.quit()) {
        if (engine.isStepped()) {
            engine.pollEvents();
            if (engine.getKeyDown(sf::Keyboard::Escape))
                break;
            scene.getObject("cube").transform.rotation.y += 1.f;
            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();
        }
        Engine::display();
    }
    engine.exit();
    return 0;
}
