// What the 2D canvas's tests share: an X connection held for the whole
// run, what a step wrote, fonts and frame counters kept apart per case,
// meshes and objects made in one call, and the Build fixture, a canvas with
// the default font listed.
#pragma once

#include <brasslark/canvas2d.h>

#include <gtest/gtest.h>
#include "tests/support/temp_folder.h"

#include <SFML/Graphics.hpp>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

// Readable failure messages for the SFML values compared below.
namespace sf {
template <typename T>
void PrintTo(const Rect<T>& r, std::ostream* os)
{
    *os << "(" << r.left << ", " << r.top << ", " << r.width << " x " << r.height << ")";
}
template <typename T>
void PrintTo(const Vector2<T>& v, std::ostream* os)
{
    *os << "(" << v.x << ", " << v.y << ")";
}
inline void PrintTo(const Color& c, std::ostream* os)
{
    *os << "rgba(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}
inline void PrintTo(const String& s, std::ostream* os)
{
    *os << '"' << s.toAnsiString() << '"';
}
} // namespace sf

namespace canvas2d_fixture {

namespace c2 = Collections2d;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::system_clock;

const std::string arial = "fonts/arial.ttf";
const std::string ostrich = "fonts/OstrichSans-Medium.otf";
const std::string checker = "assets/check_uv_map.png";
const std::string missingFont = "fonts/no-such-font.ttf";
const std::string missingImage = "assets/no-such-image.png";

// ---------------------------------------------------------------- helpers

// A plain Xvfb resets itself whenever its last client disconnects, and a
// connection attempted during the reset is refused, on which SFML aborts the
// process. Every case runs as its own short process, so that race is real.
// One connection made before the cases (retried while the server resets) and
// held until exit keeps the server from resetting under them. Xlib is reached
// through the loaded SFML libraries, which already depend on it.
class HeldDisplayConnection : public testing::Environment {
public:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            return;   // the cases that run need no X server: none to wait for
        using OpenDisplay = void* (*)(const char*);
        const auto open = reinterpret_cast<OpenDisplay>(dlsym(RTLD_DEFAULT, "XOpenDisplay"));
        for (int attempt = 0; open && !connection && attempt < 250; ++attempt) {
            connection = open(nullptr);
            if (!connection)
                std::this_thread::sleep_for(milliseconds(20));
        }
    }

    void TearDown() override
    {
        using CloseDisplay = int (*)(void*);
        const auto close = reinterpret_cast<CloseDisplay>(dlsym(RTLD_DEFAULT, "XCloseDisplay"));
        if (connection && close)
            close(connection);
        connection = nullptr;
    }

private:
    void* connection = nullptr;
};

inline testing::Environment* const heldDisplayConnection = testing::AddGlobalTestEnvironment(new HeldDisplayConnection);

struct Written {
    std::string out, err;
    bool operator==(const Written& other) const { return out == other.out && err == other.err; }
};

inline void PrintTo(const Written& w, std::ostream* os)
{
    *os << "{out: " << testing::PrintToString(w.out) << ", err: " << testing::PrintToString(w.err) << "}";
}

const Written nothing;

// Runs `action` and returns what it wrote to standard output and standard
// error. SFML's own diagnostics (sf::err()) are set aside, so the error text
// holds only our lines. Only the action is captured: the checks around it
// report their failures as usual.
template <typename Action>
inline Written written(Action action)
{
    std::ostringstream sfmlSink;
    std::streambuf* const sfmlBuffer = sf::err().rdbuf(sfmlSink.rdbuf());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    action();
    std::cout.flush();
    Written result;
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    sf::err().rdbuf(sfmlBuffer);
    return result;
}

// The font list is shared by the whole process. Each case gets an empty one,
// so its loading messages do not depend on which cases ran before it in the
// same process; the previous list comes back untouched afterwards.
class IsolatedFonts {
public:
    IsolatedFonts() { saved.swap(Canvas::fonts); }
    ~IsolatedFonts() { saved.swap(Canvas::fonts); }

private:
    decltype(Canvas::fonts) saved;
};

// The FPS counters are shared too.
class SavedFpsCounters {
public:
    ~SavedFpsCounters()
    {
        Canvas::totalFrames = totalFrames;
        Canvas::last = last;
        Canvas::fps = fps;
    }

private:
    int32_t totalFrames = Canvas::totalFrames;
    system_clock::time_point last = Canvas::last;
    int32_t fps = Canvas::fps;
};

// A scratch directory for generated images, removed at the end of the case.
class ScratchDir {
    TempFolder folder{"c2d"};

public:
    // Writes a width x height image of one colour and returns its path.
    std::string image(const std::string& name, unsigned width, unsigned height, sf::Color color) const
    {
        sf::Image image;
        image.create(width, height, color);
        const std::string file = path + "/" + name;
        EXPECT_TRUE(image.saveToFile(file)) << file;
        return file;
    }

    const std::string path = folder.path().string();
};

inline std::shared_ptr<c2::Text> textMesh(const std::string& text, int size, const std::string& font = arial)
{
    auto mesh = std::make_shared<c2::Text>();
    mesh->text = text;
    mesh->characterSize = size;
    mesh->fontPath = font;
    return mesh;
}

inline std::shared_ptr<c2::Circle> circleMesh(float radius)
{
    auto mesh = std::make_shared<c2::Circle>();
    mesh->radius = radius;
    return mesh;
}

inline std::shared_ptr<c2::Image> imageMesh(const std::string& path, float width, float height)
{
    auto mesh = std::make_shared<c2::Image>();
    mesh->path = path;
    mesh->width = width;
    mesh->height = height;
    return mesh;
}

inline c2::Object object(const std::string& name, std::shared_ptr<c2::Mesh> mesh, float x = 0, float y = 0, int align = 0)
{
    c2::Object result;
    result.name = name;
    result.mesh = std::move(mesh);
    result.transform.position.x = x;
    result.transform.position.y = y;
    result.transform.align = align;
    return result;
}

inline c2::Object coloured(c2::Object result, float r, float g, float b, float a = 1)
{
    result.texture.color = {r, g, b, a};
    return result;
}

inline const Font* fontEntry(const std::string& path)
{
    for (const Font& font : Canvas::fonts)
        if (font.path == path)
            return &font;
    return nullptr;
}

inline int fontEntries(const std::string& path)
{
    int count = 0;
    for (const Font& font : Canvas::fonts)
        count += font.path == path;
    return count;
}

inline const Texture2d* textureEntry(const Canvas& canvas, const std::string& path)
{
    for (const Texture2d& texture : canvas.textures)
        if (texture.path == path)
            return &texture;
    return nullptr;
}

// A canvas with the default font already listed, loaded quietly.
class Build : public testing::Test {
protected:
    void SetUp() override
    {
        written([&] { canvas.loadFont(arial); });
        ASSERT_NE(fontEntry(arial), nullptr);
        ASSERT_FALSE(fontEntry(arial)->font.getInfo().family.empty()) << "the default font did not load";
    }

    // One build step with its messages set aside.
    void quietUpdate()
    {
        written([&] { canvas.update(); });
    }

    IsolatedFonts isolatedFonts; // declared first: outlives the canvas's texts
    Canvas canvas;
};

} // namespace canvas2d_fixture
