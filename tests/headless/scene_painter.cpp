// Draws one of a few scenes through the engine, window or headless as the
// environment says, and writes the frame's RGBA bytes to a file: the
// headless tests run it both ways and compare the files.
//   scene_painter SCENE OUTPUT
#include <brasslark/engine.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

namespace c2 = Collections2d;
namespace c3 = Collections3d;

// Gives the object a Texture of its own, so a colour or image set for one shape does not show on
// another. The fixed turn about x and y shows a cube from a corner instead of as a flat square.
c3::Object shape(const std::string& name, std::shared_ptr<c3::Mesh> mesh, v3f position, c3::Color color,
    const std::string& image = "")
{
    c3::Object object;
    object.name = name;
    object.mesh = std::move(mesh);
    object.transform.position = position;
    object.transform.rotation = {20, 35, 0};
    object.texture = std::make_shared<c3::Texture>();
    object.texture->color = color;
    object.texture->path = image;
    return object;
}

// The Engine argument goes unused because what is set here is static; it is there so that the
// function fits the signature in main's table. video() calls this too, so a change here also
// changes that scene's picture.
void litObjects(Engine&)
{
    c3::World& world = Engine::c3d.world;
    world.clearColor = {0.1f, 0.15f, 0.2f};
    world.camera.position = {0, 2, -8};
    world.camera.lookAt({0, 0, 0});
    world.scene.add(shape("cube", std::make_shared<c3::Cube>(), {-2, 0, 0}, {1, 1, 1, 1}, "assets/check_uv_map.png"));
    auto sphere = std::make_shared<c3::Sphere>();
    sphere->setResolution(24);
    world.scene.add(shape("ball", sphere, {1.5f, 0.3f, 0}, {0.3f, 0.5f, 1, 1}));
    world.scene.add(shape("cone", std::make_shared<c3::Cone>(), {0, -1, 2}, {1, 0.6f, 0.2f, 0.7f}));
    c3::Light lamp;
    lamp.position = {3, 4, -3};
    lamp.diffuse = {1, 0.9f, 0.8f, 1};
    lamp.ambient = {0.15f, 0.15f, 0.2f, 1};
    world.scene.lights.push_back(lamp);
    // The camera stands about 8.2 from the origin (the root of 2 * 2 + 8 * 8), which is some 28%
    // of the way from 6 to 14: the objects are tinted by the fog but not lost in it.
    world.fog.mode = c3::FogMode::Linear;
    world.fog.start = 6;
    world.fog.end = 14;
}

void particlesAndModel(Engine&)
{
    c3::World& world = Engine::c3d.world;
    world.camera.position = {0, 3, -9};
    world.camera.lookAt({0, 0, 0});
    auto house = std::make_shared<c3::Model>();
    house->path = "assets/models/house.obj";
    c3::Object model = shape("house", house, {-1.5f, -1, 2}, {1, 1, 1, 1});
    world.scene.add(model);
    c3::Emitter sparks;
    sparks.position = {2, 0, 0};
    sparks.rate = 200;
    sparks.startColor = {1, 0.8f, 0.2f, 1};
    sparks.endColor = {1, 0.1f, 0, 0};
    sparks.spread = 40;
    sparks.startSize = 0.3f;
    world.scene.emitters.push_back(sparks);
    world.fog.mode = c3::FogMode::Exponential;
    world.fog.density = 0.05f;
    // main composes a single frame, so the emitter has to be advanced before it. The count is
    // fixed and not taken from a clock, which gives the window run and the headless run the same
    // number of updates.
    for (int i = 0; i < 30; ++i)
        Engine::c3d.update();
}

// x and y are fractions of the window, so 0.5 lies 160 pixels across a frame 320 wide. The angle
// turns about z, which keeps the object flat to the screen.
c2::Object flatObject(const std::string& name, std::shared_ptr<c2::Mesh> mesh, float x, float y, int align,
    float angle, c3::Color color)
{
    c2::Object object;
    object.name = name;
    object.mesh = std::move(mesh);
    object.transform.position = {x, y, 0};
    object.transform.rotation = {0, 0, angle};
    object.transform.align = align;
    object.texture.color = color;
    return object;
}

void flatLayer(Engine&)
{
    Engine::showFPS = true;
    Engine::c3d.world.clearColor = {0.2f, 0.2f, 0.25f};
    c2::Gui& gui = Engine::c2d.gui;
    // The rows vary size, alignment, angle and font, and bring in a tab, a line break and bytes
    // beyond ASCII, so that one picture covers many text paths.
    const struct {
        const char* text;
        int size;
        float x, y;
        int align;
        float angle;
        const char* font;
    } texts[] = {
        {"Hello, world: AVWAy.j", 24, 0.05f, 0.2f, 0, 0, "fonts/arial.ttf"},
        {"Centred 48", 48, 0.5f, 0.4f, 1, 0, "fonts/arial.ttf"},
        {"Right, turned", 20, 0.95f, 0.6f, 2, 15, "fonts/arial.ttf"},
        {"Ostrich\ttabs\nand lines", 30, 0.1f, 0.75f, 3, -8.5f, "fonts/OstrichSans-Medium.otf"},
        {"\xc3\xa7\xc3\xa3o \xe2\x82\xac 12.5%", 17, 0.6f, 0.9f, 0, 0, "fonts/arial.ttf"},
        // Enough glyphs of one size to outgrow the first page twice.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 !?@#&()[]{}<>", 34, 0.f, 0.97f, 0, -90,
            "fonts/arial.ttf"},
    };
    for (const auto& t : texts) {
        auto mesh = std::make_shared<c2::Text>();
        mesh->text = t.text;
        mesh->characterSize = t.size;
        mesh->fontPath = t.font;
        gui.add(flatObject(t.text, mesh, t.x, t.y, t.align, t.angle, {1, 0.9f, 0.3f, 0.85f}));
    }
    // For i = 0, 1, 2 the radius is 12.5, 32.5 and 52.5, x is 0.2, 0.45 and 0.7, and alpha is 0.5,
    // 0.7 and 0.9; i also serves as the alignment.
    for (int i = 0; i < 3; ++i) {
        auto circle = std::make_shared<c2::Circle>();
        circle->radius = 12.5f + 20.f * static_cast<float>(i);
        gui.add(flatObject("circle", circle, 0.2f + 0.25f * static_cast<float>(i), 0.55f, i, 10.f * static_cast<float>(i),
            {0.2f, 0.8f * static_cast<float>(i) / 2.f, 1, 0.5f + 0.2f * static_cast<float>(i)}));
    }
    auto image = std::make_shared<c2::Image>();
    image->path = "assets/images/sfml.png";
    image->right = 256;
    image->bottom = 128;
    image->width = 150;
    image->height = 75;
    image->alpha = 200;
    gui.add(flatObject("image", image, 0.7f, 0.1f, 1, 30, {1, 1, 1, 1}));
    // The rectangle from (10, 20) to (74, 60) is 64 x 40 but is drawn at 90 x 33, so the two axes
    // scale differently, unlike the image above, which keeps its 2 to 1 shape.
    auto part = std::make_shared<c2::Image>();
    part->left = 10;
    part->top = 20;
    part->right = 74;
    part->bottom = 60;
    part->width = 90;
    part->height = 33;
    gui.add(flatObject("part", part, 0.3f, 0.85f, 3, 0, {1, 0.5f, 0.5f, 1}));
}

void video(Engine& engine)
{
    litObjects(engine);
    FramePack pack;
    pack.name = "ball";
    pack.path = "examples/media/video";
    pack.pattern = "frame_%02d.png";
    // Each number fills the pattern, padded to two digits: 1 gives frame_01.png and 4 gives
    // frame_04.png.
    pack.frameList = {1, 2, 3, 4};
    Engine::video.addPack(pack);
    Engine::video.play("ball", "intro");
    // play() comes first so that at() finds an "intro" entry. Choosing the frame by hand and then
    // pausing keeps the picture from depending on how long either process took.
    Engine::video.videos.at("intro").currentFrame = 2;
    Engine::video.pause("intro");
}

} // namespace

int main(int argc, char** argv)
{
    // These keys are what test_headless_pictures.cpp passes on the command line; a new scene needs
    // an entry here, in the usage line and in that test's list.
    const std::map<std::string, std::function<void(Engine&)>> scenes = {
        {"lit", litObjects}, {"particles", particlesAndModel}, {"flat", flatLayer}, {"video", video}};
    // argc is checked first, so argv[1] is read only when both arguments are there.
    if (argc != 3 || scenes.count(argv[1]) == 0) {
        std::fprintf(stderr, "usage: scene_painter lit|particles|flat|video OUTPUT\n");
        return 2;
    }
    Engine engine;
    Engine::windowName = "scene painter";
    // The video's frames are 640 x 360: its frame is larger, to show the
    // scene beside it.
    const bool video = std::strcmp(argv[1], "video") == 0;
    // The flag hides the scene function of the same name from here on; the table above was filled
    // before that. The sizes must match those in test_headless_pictures.cpp, which expects width *
    // height * 4 bytes: 307200 for 320 x 240.
    Engine::width = video ? 700 : 320;
    Engine::height = video ? 400 : 240;
    engine.setStep(16);
    engine.start();
    scenes.at(argv[1])(engine);
    Engine::c2d.update();
    Engine::display();
    const sf::Image image = Engine::screenshotImage();
    std::ofstream out(argv[2], std::ios::binary);
    // Widened before multiplying, so the product is not computed in 32 bits. A window that is not
    // open gives a 0 x 0 image, hence 0 bytes and exit code 1, without asking for its pixels; a
    // file that could not be opened fails in write() and ends the same way.
    const std::size_t bytes = static_cast<std::size_t>(image.getSize().x) * image.getSize().y * 4;
    if (bytes == 0 || !out.write(reinterpret_cast<const char*>(image.getPixelsPtr()), static_cast<std::streamsize>(bytes)))
        return 1;
    engine.exit();
    return 0;
}
