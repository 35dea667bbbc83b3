// Fuzzes what a game hands the shader paths: the input is cut into a
// uniform name, a stage's text and a file path, each used the ways a game
// can use them, and one frame is drawn. Whatever the text, the frame must
// leave fixed-function GL as it found it, with no GL error.
#include <brasslark/canvas3d.h>
#include <brasslark/log.h>

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace c3 = Collections3d;

namespace {

struct World {
    sf::RenderWindow window{sf::VideoMode(32, 32), "fuzz", sf::Style::None};
    Canvas3D canvas;
    World()
    {
        Log::silence();
        window.setActive(true);
        c3::Object o;
        o.name = "thing";
        o.mesh = std::make_shared<c3::Cube>();
        o.texture = std::make_shared<c3::Texture>();
        canvas.world.scene.add(o);
        canvas.world.camera.position = {0, 0, 4};
        canvas.world.camera.pitch = 0;
        canvas.world.camera.yaw = 0;
    }
};

// The next piece of the input, up to a 0xFF byte.
std::string piece(const uint8_t*& data, const uint8_t* end)
{
    const uint8_t* start = data;
    while (data < end && *data != 0xFF)
        ++data;
    std::string out(reinterpret_cast<const char*>(start), static_cast<std::size_t>(data - start));
    if (data < end)
        ++data;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    const uint8_t* end = data + size;
    const std::string name = piece(data, end);
    const std::string text = piece(data, end);
    const std::string path = piece(data, end);

    auto fromText = c3::Shader::fromSource("", text);
    fromText->name = name;
    fromText->set(name, 0.5f);
    fromText->set(name + "i", 3);
    fromText->set(name, v3f{1, 2, 3});
    fromText->set(path, path);
    auto fromFile = c3::Shader::fromFiles(path, path);
    fromFile->set(name, Mat4());
    auto target = std::make_shared<c3::RenderTarget>(static_cast<int>(size % 70000) - 5, 7);
    target->name = name;
    fromFile->set(name, target);

    c3::Texture& surface = *world.canvas.world.scene.objects[0].texture;
    for (const auto& shader : {fromText, fromFile}) {
        surface.shader = shader;
        world.canvas.postEffects = {shader, c3::Shader::postPass(text)};
        world.canvas.apply(world.window, 32, 32, false);
        GLint program = -1, framebuffer = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        if (program != 0 || framebuffer != 0 || glGetError() != GL_NO_ERROR)
            std::abort();
    }
    return 0;
}
