// Models on screen: their parts' colours and images, tinted and overridden
// by the object's surface, placed and culled like every other mesh.
#include <brasslark/canvas3d.h>
#include <brasslark/model.h>
#include "tools/model_shapes.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/canvas_pixels.h"
#include "tests/support/gl_window.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/engine/model_fixture.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace c3 = Collections3d;
namespace fs = std::filesystem;

namespace model_fixture {
namespace {

// ===========================================================================
// On screen

class ModelOnScreen : public testing::Test {
protected:
    static constexpr int kSize = 200;

    void SetUp() override
    {
        ASSERT_TRUE(window.open(kSize, kSize, "models"));
        canvas.world.camera.position = {0, 0, 4};
        canvas.world.camera.pitch = 0;
        canvas.world.camera.yaw = 0;
        canvas.world.clearColor = {0, 0, 0};
        // Light from the front, so every face the camera sees is lit.
        c3::Light light;
        light.position = {0, 1, 10};
        light.ambient = {0.4f, 0.4f, 0.4f, 1};
        canvas.world.scene.lights.push_back(light);
    }

    c3::Object& show(const std::string& path, v3f rotation, std::shared_ptr<c3::Texture> surface = nullptr)
    {
        auto model = std::make_shared<c3::Model>();
        model->path = path;
        c3::Object object;
        object.mesh = model;
        object.texture = std::move(surface);
        object.transform.rotation = rotation;
        canvas.world.scene.add(object);
        return canvas.world.scene.objects.back();
    }

    // Pixels of the second frame (the first one's clear colour is GL's own).
    std::vector<sf::Color> frame()
    {
        canvas.apply(kSize, kSize);
        canvas.apply(kSize, kSize);
        const std::vector<std::uint8_t> rgba = canvas_pixels::read(kSize, kSize);
        std::vector<sf::Color> pixels;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            pixels.emplace_back(rgba[i], rgba[i + 1], rgba[i + 2]);
        return pixels;
    }

    template <typename Test>
    static int count(const std::vector<sf::Color>& pixels, Test test)
    {
        int n = 0;
        for (const sf::Color& c : pixels)
            n += test(c) ? 1 : 0;
        return n;
    }

    gl_window::Surface window;
    Canvas3D canvas;
};

// The table's two materials: brown wood (0.6, 0.4, 0.2), blue-grey metal (0.25, 0.3, 0.35).
bool isWood(sf::Color c) { return c.r > 60 && c.r > c.g + 20 && c.g > c.b + 15; }
bool isMetal(sf::Color c) { return c.b > 25 && c.b > c.r + 8 && c.g > c.r; }
bool isRoofRed(sf::Color c) { return c.r > 60 && c.r > 3 * c.g && c.r > 3 * c.b; }

TEST_F(ModelOnScreen, EachPartShowsItsOwnMaterialColour)
{
    for (const char* path : {"assets/models/table.gltf", "assets/models/table.glb"}) {
        canvas.world.scene.objects.clear();
        show(path, {25, 30, 0});
        const std::vector<sf::Color> pixels = frame();
        EXPECT_GT(count(pixels, isWood), 1000) << path;
        EXPECT_GT(count(pixels, isMetal), 40) << path;
        EXPECT_EQ(canvas.stats.drawn, 1);
    }
}

TEST_F(ModelOnScreen, TheSurfaceColourTintsEveryPart)
{
    auto green = std::make_shared<c3::Texture>();
    green->color = {0, 1, 0, 1};
    show("assets/models/table.gltf", {25, 30, 0}, green);
    const std::vector<sf::Color> pixels = frame();
    EXPECT_EQ(count(pixels, isWood), 0);
    EXPECT_EQ(count(pixels, isMetal), 0);
    // Wood times green keeps its green channel alone.
    EXPECT_GT(count(pixels, [](sf::Color c) { return c.g > 40 && c.r < 10 && c.b < 10; }), 1000);
}

TEST_F(ModelOnScreen, TheHouseShowsItsWallImageAndItsRoofColour)
{
    // The committed house, and the house as a Windows tool would name its
    // files: the MTL and the image with backslashes and in another letter case.
    ScratchDir dir;
    fs::create_directory(dir.models() + "/textures");
    fs::copy_file(committed("house_walls.png"), dir.models() + "/textures/house_walls.png");
    std::string mtl = readBytes(committed("house.mtl"));
    replaceOnce(mtl, "map_Kd house_walls.png", "map_Kd .\\Textures\\House_Walls.PNG");
    dir.model("house.mtl", mtl);
    const std::string windows = dir.model("windows.obj", shapes::objText(shapes::house(), ".\\HOUSE.MTL", "house"));

    for (const std::string& path : {committed("house.obj"), windows}) {
        SCOPED_TRACE(path);
        canvas.world.scene.objects.clear();
        show(path, {15, 35, 0});
        std::vector<sf::Color> pixels;
        EXPECT_EQ(consoleOf([&] { pixels = frame(); }), "");
        EXPECT_GT(count(pixels, isRoofRed), 800);
        // The walls' bricks, mortar, door and window: many colours, not one shade.
        std::set<int> buckets;
        for (const sf::Color& c : pixels)
            if (c != sf::Color::Black && !isRoofRed(c))
                buckets.insert(c.r / 32 * 64 + c.g / 32 * 8 + c.b / 32);
        EXPECT_GE(buckets.size(), 8u);
    }
}

TEST_F(ModelOnScreen, TheSurfaceImageReplacesTheFilesImages)
{
    c3::Object& house = show("assets/models/house.obj", {15, 35, 0});
    const std::vector<sf::Color> own = frame();
    auto checker = std::make_shared<c3::Texture>();
    checker->setTexture("assets/images/check_uv_map.png", 0);
    house.texture = checker;
    canvas.textures.clear();
    const std::vector<sf::Color> replaced = frame();
    // The roof has no texture coordinates: under an image it takes one texel,
    // as a sphere does, so its flat red is gone.
    int roof = 0, stillRed = 0;
    for (std::size_t i = 0; i < own.size(); ++i)
        if (isRoofRed(own[i])) {
            ++roof;
            stillRed += replaced[i] == own[i];
        }
    EXPECT_GT(roof, 800);
    EXPECT_LT(stillRed, roof / 20);
    ASSERT_EQ(canvas.textures.size(), 1u) << "the wall image was loaded although the surface replaces it";
    EXPECT_EQ(canvas.textures[0].path, "assets/images/check_uv_map.png");
}

TEST_F(ModelOnScreen, APartImageThatCannotBeLoadedIsReportedOnceAndThePartDrawnWithout)
{
    // The house's MTL names an image that is not there: both renderers say
    // so once, in the first frame, and draw the walls in their plain colour.
    ScratchDir dir;
    std::string mtl = readBytes(committed("house.mtl"));
    replaceOnce(mtl, "map_Kd house_walls.png", "map_Kd gone.png");
    dir.model("house.mtl", mtl);
    const std::string path = dir.model("house.obj", readBytes(committed("house.obj")));
    const std::string image = dir.models() + "/gone.png";
    for (bool immediate : {true, false}) {
        SCOPED_TRACE(immediate ? "immediate" : "retained");
        Canvas3D fresh;
        fresh.world = canvas.world;
        fresh.immediateMode = immediate;
        auto model = std::make_shared<c3::Model>();
        model->path = path;
        c3::Object house;
        house.mesh = model;
        house.transform.rotation = {15, 35, 0};
        fresh.world.scene.objects = {house};
        std::vector<std::string> frames;
        for (int f = 0; f < 4; ++f)
            frames.push_back(stdoutOf([&] { fresh.apply(kSize, kSize); }));
        EXPECT_EQ(frames[0], "Erro ao carregar: " + image + "\nDesabilitando textura\n");
        for (int f = 1; f < 4; ++f)
            EXPECT_EQ(frames[static_cast<std::size_t>(f)], "") << "frame " << f;
        EXPECT_TRUE(fresh.textures.empty());
        EXPECT_EQ(fresh.stats.drawn, 1);
        const std::vector<std::uint8_t> rgba = canvas_pixels::read(kSize, kSize);
        int lit = 0;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            lit += rgba[i] + rgba[i + 1] + rgba[i + 2] > 60;
        EXPECT_GT(lit, 2000) << "the house is not drawn";
    }
}

TEST_F(ModelOnScreen, AFailedModelDrawsNothingAndTheRestGoesOn)
{
    ScratchDir dir;
    const std::string broken = dir.model("broken.obj", "v 0 0 0\nf 1 2 3\n");
    show(broken, {});
    show("assets/models/table.gltf", {25, 30, 0});
    std::vector<sf::Color> pixels;
    const std::string out = consoleOf([&] { pixels = frame(); });
    EXPECT_EQ(out.find("Cannot load model: " + broken), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_GT(count(pixels, isWood), 1000);
    EXPECT_EQ(canvas.stats.drawn, 1);
}

TEST_F(ModelOnScreen, AModelOutOfViewIsSkippedAndOneAtTheEdgeIsNot)
{
    c3::Object& behind = show("assets/models/table.gltf", {});
    behind.transform.position = {0, 0, 10};
    c3::Object& edge = show("assets/models/table.gltf", {});
    // The table reaches 1 to each side: its right end pokes into the view.
    edge.transform.position = {-2.9f, 0, 0};
    const std::vector<sf::Color> pixels = frame();
    EXPECT_EQ(canvas.stats.culled, 1);
    EXPECT_EQ(canvas.stats.drawn, 1);
    EXPECT_GT(count(pixels, isWood), 0);
}

} // namespace
} // namespace model_fixture
