// The 2D canvas: the named-object registry, the per-step build of SFML
// drawables with its font and texture caches, and drawing into a real window.
#include <brasslark/canvas2d.h>

#include <gtest/gtest.h>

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
// The PrintTo overloads sit in namespace sf because GoogleTest finds them by argument-dependent
// lookup. Moved to another namespace they would be ignored, and a failed comparison would show
// these values as raw bytes.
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
// The int() casts matter: sf::Uint8 is a character type, so without them a channel such as 65
// would be printed as a letter instead of a number.
inline void PrintTo(const Color& c, std::ostream* os)
{
    *os << "rgba(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}
// The conversion goes through the current locale, and a character it cannot express is lost from
// the message. Two strings may therefore print alike although the comparison itself, done on the
// sf::String values, found them different.
inline void PrintTo(const String& s, std::ostream* os)
{
    *os << '"' << s.toAnsiString() << '"';
}
} // namespace sf

namespace {

namespace c2 = Collections2d;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::system_clock;

// These paths are also cache keys: fontEntry() and textureEntry() compare them as plain strings,
// so another spelling of the same file counts as a different entry. The default font has to load,
// or Build::SetUp() fails the case before its body runs.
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
    // Tries for about five seconds at the longest (250 attempts, 20 ms apart), then gives up
    // without reporting a failure. Cases that open no window can still run when there is no
    // display.
    void SetUp() override
    {
        using OpenDisplay = void* (*)(const char*);
        // RTLD_DEFAULT searches the libraries already loaded into the process, so this file needs
        // neither the Xlib header nor a link to it. A null result, when the symbol is absent,
        // makes the loop below end before its first attempt.
        const auto open = reinterpret_cast<OpenDisplay>(dlsym(RTLD_DEFAULT, "XOpenDisplay"));
        for (int attempt = 0; open && !connection && attempt < 250; ++attempt) {
            // A null name makes Xlib take the display from the DISPLAY environment variable.
            connection = open(nullptr);
            if (!connection)
                std::this_thread::sleep_for(milliseconds(20));
        }
    }

    void TearDown() override
    {
        using CloseDisplay = int (*)(void*);
        const auto close = reinterpret_cast<CloseDisplay>(dlsym(RTLD_DEFAULT, "XCloseDisplay"));
        // Closing needs both a connection and the symbol: the connection is still null when the
        // attempts in SetUp() ran out.
        if (connection && close)
            close(connection);
        connection = nullptr;
    }

private:
    void* connection = nullptr;
};

// Initialising a namespace-scope variable registers the environment before main() starts the run.
// GoogleTest takes ownership of the object, so it must not be deleted here.
testing::Environment* const heldDisplayConnection = testing::AddGlobalTestEnvironment(new HeldDisplayConnection);

// Both streams are compared together, so a case that expects a line on one of them also checks
// that nothing unexpected appeared on the other.
struct Written {
    std::string out, err;
    bool operator==(const Written& other) const { return out == other.out && err == other.err; }
};

// PrintToString() quotes the text and escapes its line breaks, which keeps a missing or extra
// newline visible in a failure message.
void PrintTo(const Written& w, std::ostream* os)
{
    *os << "{out: " << testing::PrintToString(w.out) << ", err: " << testing::PrintToString(w.err) << "}";
}

// Two empty strings: the expected value for a step that must stay quiet on both streams.
const Written nothing;

// Runs `action` and returns what it wrote to standard output and standard
// error. SFML's own diagnostics (sf::err()) are set aside, so the error text
// holds only our lines. Only the action is captured: the checks around it
// report their failures as usual.
template <typename Action>
Written written(Action action)
{
    std::ostringstream sfmlSink;
    // The old buffer is kept because it has to go back before sfmlSink is destroyed; otherwise
    // sf::err() would be left writing to a buffer that no longer exists.
    std::streambuf* const sfmlBuffer = sf::err().rdbuf(sfmlSink.rdbuf());
    // GoogleTest allows one active capture per stream, so an action passed to written() must not
    // call written() itself.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    action();
    // Text still waiting in the buffer of std::cout would miss this capture and come out later, in
    // the middle of other output. std::cerr flushes after each output operation and needs no such
    // call.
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
    // The member starts empty, so this swap leaves Canvas::fonts empty and parks the previous
    // entries here. The same swap in the destructor puts them back, and the fonts loaded by the
    // case are then destroyed together with the member.
    IsolatedFonts() { saved.swap(Canvas::fonts); }
    ~IsolatedFonts() { saved.swap(Canvas::fonts); }

private:
    // Taking the type from the static member keeps the swap valid if the container of
    // Canvas::fonts changes.
    decltype(Canvas::fonts) saved;
};

// The FPS counters are shared too.
class SavedFpsCounters {
public:
    // Writes back the values recorded at construction, also when a failed ASSERT leaves the case
    // early.
    ~SavedFpsCounters()
    {
        Canvas::totalFrames = totalFrames;
        Canvas::last = last;
        Canvas::fps = fps;
    }

private:
    // The initialisers copy the counters at construction, so an instance must be declared before
    // the case changes them. Declared later, it would restore the changed values.
    int32_t totalFrames = Canvas::totalFrames;
    system_clock::time_point last = Canvas::last;
    int32_t fps = Canvas::fps;
};

// A scratch directory for generated images, removed at the end of the case.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "brasslark-c2d-XXXXXX").string();
        // mkdtemp() overwrites the six X characters in place, which is why it gets the string's
        // own writable buffer. On failure the path stays empty, and that is what the destructor
        // and FontsFromDataFolder::SetUp() test for.
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~ScratchDir()
    {
        // An empty path means that no directory was created, so there is nothing to delete. The
        // error_code overload reports a failed removal through its argument instead of throwing
        // out of the destructor.
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }

    // Writes a width x height image of one colour and returns its path.
    std::string image(const std::string& name, unsigned width, unsigned height, sf::Color color) const
    {
        // SFML picks the file format from the extension, so the name must end in a supported one
        // such as .png. A failed save marks the case as failed, but the path is still returned and
        // the case goes on.
        sf::Image image;
        image.create(width, height, color);
        const std::string file = path + "/" + name;
        EXPECT_TRUE(image.saveToFile(file)) << file;
        return file;
    }

    std::string path;
};

// Returns the concrete type, so that a caller can set further fields of the mesh before object()
// stores it as a plain c2::Mesh pointer. The default font is the one that Build lists beforehand.
std::shared_ptr<c2::Text> textMesh(const std::string& text, int size, const std::string& font = arial)
{
    auto mesh = std::make_shared<c2::Text>();
    mesh->text = text;
    mesh->characterSize = size;
    mesh->fontPath = font;
    return mesh;
}

std::shared_ptr<c2::Circle> circleMesh(float radius)
{
    auto mesh = std::make_shared<c2::Circle>();
    mesh->radius = radius;
    return mesh;
}

// Sets the drawn size and leaves the source rectangle at its default of 1024 x 1024 pixels,
// whatever the size of the file. With a width of 100 the sprite therefore gets a horizontal scale
// of 100 / 1024.
std::shared_ptr<c2::Image> imageMesh(const std::string& path, float width, float height)
{
    auto mesh = std::make_shared<c2::Image>();
    mesh->path = path;
    mesh->width = width;
    mesh->height = height;
    return mesh;
}

// Position is a fraction of the window, not pixels. Copies of the returned object share the mesh,
// while name, transform and colour are separate in each copy; several registry cases depend on
// that difference.
c2::Object object(const std::string& name, std::shared_ptr<c2::Mesh> mesh, float x = 0, float y = 0, int align = 0)
{
    c2::Object result;
    result.name = name;
    result.mesh = std::move(mesh);
    result.transform.position.x = x;
    result.transform.position.y = y;
    result.transform.align = align;
    return result;
}

// Works on a copy, so the object handed in keeps its colour when the caller passes a named
// variable.
c2::Object coloured(c2::Object result, float r, float g, float b, float a = 1)
{
    result.texture.color = {r, g, b, a};
    return result;
}

// Returns the address of the listed entry itself, not of a copy, because the cases compare it with
// the font pointer held by a built text. Of several entries with one path the first is found;
// fontEntries() tells whether there are more.
const Font* fontEntry(const std::string& path)
{
    for (const Font& font : Canvas::fonts)
        if (font.path == path)
            return &font;
    return nullptr;
}

// Each comparison adds 0 or 1. A result above 1 means that a loader listed a path again instead of
// finding the existing entry.
int fontEntries(const std::string& path)
{
    int count = 0;
    for (const Font& font : Canvas::fonts)
        count += font.path == path;
    return count;
}

// Needs the canvas, unlike fontEntry(), because textures belong to one canvas while the font list
// is static.
const Texture2d* textureEntry(const Canvas& canvas, const std::string& path)
{
    for (const Texture2d& texture : canvas.textures)
        if (texture.path == path)
            return &texture;
    return nullptr;
}

// A canvas with the default font already listed, loaded quietly.
class Build : public testing::Test {
protected:
    // An entry alone does not prove that the font was read, since loadFont() also keeps the entry
    // of a file it could not load. An unloaded sf::Font has an empty family name, so that is
    // checked as well.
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

// --------------------------------------------------------------- registry

TEST(Registry, MissWritesLineAndReturnsOneSharedFallback)
{
    // One object is registered, so the miss comes from comparing names and not merely from an
    // empty list.
    c2::Gui gui;
    gui.addObj(object("aviso", textMesh("hint", 12)));
    c2::Object* first = nullptr;
    EXPECT_EQ(written([&] { first = &gui.get("titulo1"); }).out, "err Obj titulo1 not found\n");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "object");
    EXPECT_EQ(first->mesh, nullptr);
    EXPECT_EQ(gui.objects.size(), 1u) << "a miss must not register anything";

    // What a caller writes to the fallback is still there at the next miss,
    // whichever registry misses.
    const c2::Texture::Color before = first->texture.color;
    // These fractions are exact in binary floating point, so the later checks can compare with
    // EXPECT_EQ.
    first->texture.color = {0.25f, 0.5f, 0.75f, 0.125f};
    c2::Gui other;
    c2::Object* second = nullptr;
    EXPECT_EQ(written([&] { second = &other.get("imagem2"); }).out, "err Obj imagem2 not found\n");
    // Equal addresses show that the fallback belongs to neither registry: both misses lead to the
    // same object.
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->texture.color.g, 0.5f);
    EXPECT_EQ(second->texture.color.a, 0.125f);
    // The fallback outlives this case, so its colour is put back for later cases in the same
    // process.
    second->texture.color = before;
}

// The name "titulo1" is registered at index 0 and again at index 2, and the first must win. The
// misses differ from a stored name by a capital letter, a missing character or a trailing space,
// which rules out loose comparison.
TEST(Registry, LookupReturnsFirstExactMatch)
{
    c2::Gui gui;
    gui.addObj(object("titulo1", nullptr, 0.1f));
    gui.addObj(object("imagem1", nullptr, 0.2f));
    gui.addObj(object("titulo1", nullptr, 0.3f));
    // This name equals that of the fallback. The address check below tells them apart: a hit must
    // be the stored object at index 3, not the fallback.
    gui.addObj(c2::Object()); // still bears the default name "object"

    struct Case {
        std::string name;
        int index; // -1: a miss
    };
    const Case cases[] = {
        {"titulo1", 0},
        {"imagem1", 1},
        {"object", 3},
        {"Titulo1", -1},
        {"titulo", -1},
        {"titulo1 ", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("name \"" + c.name + "\"");
        c2::Object* found = nullptr;
        const std::string out = written([&] { found = &gui.get(c.name); }).out;
        if (c.index >= 0) {
            // Compares addresses, since two of the stored objects share a name and could be
            // confused by value.
            EXPECT_EQ(found, &gui.objects[static_cast<size_t>(c.index)]);
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(out, "err Obj " + c.name + " not found\n");
            // The object returned on a miss must lie outside the registry, or a caller writing to
            // it would alter a registered object.
            for (const c2::Object& stored : gui.objects)
                EXPECT_NE(found, &stored);
        }
    }

    // Writes through the returned reference land on the stored object.
    gui.get("imagem1").transform.position.y = 0.75f;
    EXPECT_EQ(gui.objects[1].transform.position.y, 0.75f);
}

// Both registrations and the local object hold the same mesh through a shared pointer. Emptying
// the registry drops two owners, and the local one keeps the mesh alive.
TEST(Registry, DeleteAllRemovesObjectsButNotTheirMeshes)
{
    c2::Gui gui;
    c2::Object local = object("aviso", textMesh("still here", 12));
    gui.addObj(local);
    gui.addObj(local);

    gui.deleteAll();

    EXPECT_TRUE(gui.objects.empty());
    EXPECT_EQ(written([&] { gui.get("aviso"); }).out, "err Obj aviso not found\n");
    auto* text = dynamic_cast<c2::Text*>(local.mesh.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "still here");

    // The scene can register its copy again: it still refers to the same mesh.
    gui.addObj(local);
    EXPECT_EQ(gui.get("aviso").mesh.get(), local.mesh.get());
}

// Tells apart what is shared and what is copied at registration. The new text, written through the
// registered object, reaches the local one and the next build, while the local x of 0.9 does not:
// the drawable stays at 0.5.
TEST_F(Build, MeshChangedThroughRegisteredCopyIsBuiltAtNextStep)
{
    c2::Object local = object("titulo1", textMesh("Sample", 30), 0.5f, 0.25f);
    canvas.gui.addObj(local);
    quietUpdate();
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0].getString(), "Sample");

    // The registry hands out a base pointer, so the cast both recovers the text fields and gives
    // null if the mesh is of another kind.
    auto* registered = dynamic_cast<c2::Text*>(canvas.gui.get("titulo1").mesh.get());
    ASSERT_NE(registered, nullptr);
    registered->text = "Novo";
    // The registry holds its own copy of the object, but the mesh is shared.
    local.transform.position.x = 0.9f;

    EXPECT_EQ(canvas.texts[0].getString(), "Sample") << "drawables change only at a build step";
    quietUpdate();
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0].getString(), "Novo");
    EXPECT_EQ(canvas.texts[0].getPosition().x, 0.5f);
    EXPECT_EQ(dynamic_cast<c2::Text*>(local.mesh.get())->text, "Novo");
}

// ------------------------------------------------------------- build step

TEST_F(Build, EachKindIsBuiltFromItsObject)
{
    // The bytes C3 A1 are the UTF-8 form of one character, U+00E1. The built string must have 10
    // characters; taking the 11 bytes one by one would give 11.
    const std::string utf8 = "Ol\xC3\xA1, mundo";
    c2::Object text = object("t", textMesh(utf8, 31), 0.25f, 0.75f);
    // The three objects differ in angle and position, so a value taken from the wrong object shows
    // up in the checks.
    text.transform.rotation.z = 30;
    c2::Object circle = object("c", circleMesh(12.5f), 0.1f, 0.2f);
    circle.transform.rotation.z = -45;
    c2::Object image = object("i", imageMesh(checker, 64, 32), 0.6f, 0.4f);
    image.transform.rotation.z = 90;
    // The loop goes through pointers, and coloured() copies the object behind each, so the
    // registered versions carry the colour while the local ones keep their own.
    for (c2::Object* o : {&text, &circle, &image})
        canvas.gui.addObj(coloured(*o, 0.2f, 0.4f, 0.6f, 0.8f));

    quietUpdate();

    ASSERT_EQ(canvas.texts.size(), 1u);
    const sf::Text& t = canvas.texts[0];
    EXPECT_EQ(t.getString().toUtf32(), (std::basic_string<sf::Uint32>{'O', 'l', 0xE1, ',', ' ', 'm', 'u', 'n', 'd', 'o'}));
    EXPECT_EQ(t.getCharacterSize(), 31u);
    // The text must refer to the cached font by address. sf::Text stores a pointer and not a copy,
    // so the entry has to stay alive and in place as long as the text is used.
    EXPECT_EQ(t.getFont(), &fontEntry(arial)->font);
    // Channels from 0 to 1 are multiplied by 255: 0.2, 0.4, 0.6 and 0.8 become 51, 102, 153 and
    // 204.
    EXPECT_EQ(t.getFillColor(), sf::Color(51, 102, 153, 204));
    EXPECT_EQ(t.getRotation(), 30.f);
    EXPECT_EQ(t.getPosition(), sf::Vector2f(0.25f, 0.75f)) << "positions stay relative until drawn";

    ASSERT_EQ(canvas.circles.size(), 1u);
    const sf::CircleShape& c = canvas.circles[0];
    EXPECT_EQ(c.getRadius(), 12.5f);
    // This is SFML's default number of corners for a circle. CircleUsesItsBox depends on it,
    // because it makes the shape slightly narrower than its diameter.
    EXPECT_EQ(c.getPointCount(), 30u);
    EXPECT_EQ(c.getFillColor(), sf::Color(51, 102, 153, 204));
    EXPECT_EQ(c.getRotation(), 315.f); // SFML keeps angles in [0, 360)
    EXPECT_EQ(c.getPosition(), sf::Vector2f(0.1f, 0.2f));

    ASSERT_EQ(canvas.sprites.size(), 1u);
    const sf::Sprite& s = canvas.sprites[0];
    ASSERT_NE(textureEntry(canvas, checker), nullptr);
    EXPECT_EQ(s.getTexture(), &textureEntry(canvas, checker)->texture);
    EXPECT_EQ(s.getColor(), sf::Color(51, 102, 153, 204));
    EXPECT_EQ(s.getRotation(), 90.f);
    EXPECT_EQ(s.getPosition(), sf::Vector2f(0.6f, 0.4f));
}

// Covers a null mesh and a plain c2::Mesh that is none of the three drawable kinds. Both are
// passed over without stopping the objects after them. Two objects named "last" are both built,
// although a lookup by name would reach just the first.
TEST_F(Build, ObjectsWithoutADrawableMeshAreSkipped)
{
    canvas.gui.addObj(object("first", textMesh("first", 20)));
    canvas.gui.addObj(object("empty", nullptr));
    canvas.gui.addObj(object("bare", std::make_shared<c2::Mesh>()));
    canvas.gui.addObj(object("circle", circleMesh(5)));
    canvas.gui.addObj(object("image", imageMesh(checker, 10, 10)));
    canvas.gui.addObj(object("last", textMesh("last", 20)));
    canvas.gui.addObj(object("last", textMesh("duplicate", 20)));

    // Twice: a step replaces the previous step's drawables.
    quietUpdate();
    // If a step added to the earlier drawables instead of replacing them, there would now be six
    // texts instead of three.
    quietUpdate();

    ASSERT_EQ(canvas.texts.size(), 3u);
    EXPECT_EQ(canvas.texts[0].getString(), "first");
    EXPECT_EQ(canvas.texts[1].getString(), "last");
    EXPECT_EQ(canvas.texts[2].getString(), "duplicate");
    EXPECT_EQ(canvas.circles.size(), 1u);
    EXPECT_EQ(canvas.sprites.size(), 1u);

    // An emptied registry must also empty the three drawable lists at the next step; otherwise
    // deleted objects would go on being drawn.
    canvas.gui.deleteAll();
    quietUpdate();
    EXPECT_TRUE(canvas.texts.empty());
    EXPECT_TRUE(canvas.circles.empty());
    EXPECT_TRUE(canvas.sprites.empty());
}

// The name becomes part of the test's name, so it must be unique and consist of letters, digits
// and underscores. That is why 0.3 is spelled "point3".
struct ChannelCase {
    const char* name;
    float value;
    int byte;
};

void PrintTo(const ChannelCase& c, std::ostream* os)
{
    *os << c.value << " -> " << c.byte;
}

// Build already derives from testing::Test, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second testing::Test base and make its members ambiguous.
class ColourConversion : public Build, public testing::WithParamInterface<ChannelCase> {};

TEST_P(ColourConversion, TruncatesAndWrapsEachChannelInPlace)
{
    const ChannelCase c = GetParam();
    // One channel at a time gets the value while the others are 0, so a swapped pair of channels
    // fails as clearly as a wrong conversion does.
    for (int channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        float rgba[4] = {0, 0, 0, 0};
        rgba[channel] = c.value;
        canvas.gui.deleteAll();
        canvas.gui.addObj(coloured(object("c", circleMesh(4)), rgba[0], rgba[1], rgba[2], rgba[3]));
        quietUpdate();
        ASSERT_EQ(canvas.circles.size(), 1u);
        const sf::Color got = canvas.circles[0].getFillColor();
        const sf::Uint8 bytes[4] = {got.r, got.g, got.b, got.a};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bytes[i], i == channel ? c.byte : 0) << "byte " << i;
    }
}

// The product with 255 is cut toward zero and then kept modulo 256. So 0.5 gives 127.5 and then
// 127, 1.01 gives 257 and then 1, 2 gives 510 and then 254, and -0.1 gives -25 and then 231.
// Clamping or rounding in the build step would break these expectations.
INSTANTIATE_TEST_SUITE_P(Channels, ColourConversion,
    testing::Values(ChannelCase{"one", 1.f, 255}, ChannelCase{"half", 0.5f, 127}, ChannelCase{"point3", 0.3f, 76},
        ChannelCase{"almostOne", 0.999f, 254}, ChannelCase{"justAboveOne", 1.01f, 1}, ChannelCase{"two", 2.f, 254},
        ChannelCase{"minusPoint1", -0.1f, 231}, ChannelCase{"minusOne", -1.f, 1}),
    [](const testing::TestParamInfo<ChannelCase>& info) { return std::string(info.param.name); });

TEST_F(Build, ImageSourceRectangleAndScale)
{
    struct Case {
        const char* what;
        float left, top, right, bottom, width, height;
        sf::IntRect rect;
    };
    const c2::Image defaults;
    // In the last case the width is 100.2 - 10.7 = 89.5, cut to 89, where the truncated edges
    // would give 100 - 10 = 90. Likewise the height is 60 - 20.9 = 39.1, cut to 39 and not 40.
    const Case cases[] = {
        {"default image", defaults.left, defaults.top, defaults.right, defaults.bottom, defaults.width,
            defaults.height, {0, 0, 1024, 1024}},
        {"logo drawn smaller", 0, 0, 348, 145, 300, 120, {0, 0, 348, 145}},
        // The size is truncated from the float difference, not from the truncated edges.
        {"fractional edges", 10.7f, 20.9f, 100.2f, 60.f, 50, 50, {10, 20, 89, 39}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto mesh = std::make_shared<c2::Image>();
        mesh->left = c.left;
        mesh->top = c.top;
        mesh->right = c.right;
        mesh->bottom = c.bottom;
        mesh->width = c.width;
        mesh->height = c.height;
        canvas.gui.deleteAll();
        canvas.gui.addObj(object("i", mesh));
        quietUpdate();
        ASSERT_EQ(canvas.sprites.size(), 1u);
        const sf::Sprite& sprite = canvas.sprites[0];
        EXPECT_EQ(sprite.getTextureRect(), c.rect);
        // The divisor is the truncated size of the source rectangle, for example 50 / 89 in the
        // last case. That way source size times scale comes back to the requested 50, which the
        // bounds checks confirm.
        EXPECT_FLOAT_EQ(sprite.getScale().x, c.width / static_cast<float>(c.rect.width));
        EXPECT_FLOAT_EQ(sprite.getScale().y, c.height / static_cast<float>(c.rect.height));
        EXPECT_FLOAT_EQ(sprite.getGlobalBounds().width, c.width);
        EXPECT_FLOAT_EQ(sprite.getGlobalBounds().height, c.height);
    }
}

// The scale is the drawn size divided by the source size, so a source side of 0 would mean a
// division by zero. Such an image is left out, and the object registered after it is still built.
TEST_F(Build, ImageWithEmptySourceRectangleIsNotBuilt)
{
    auto flat = std::make_shared<c2::Image>();
    flat->right = flat->left; // no width
    auto thin = std::make_shared<c2::Image>();
    thin->top = 10.f;
    // The height is 10.5 - 10 = 0.5 before truncation, so the edges differ and yet no whole pixel
    // remains between them.
    thin->bottom = 10.5f; // height truncates to 0
    canvas.gui.addObj(object("flat", flat));
    canvas.gui.addObj(object("thin", thin));
    canvas.gui.addObj(object("after", circleMesh(3)));

    quietUpdate();
    // The first step may have written loading messages; this second one must be silent.
    EXPECT_EQ(written([&] { canvas.update(); }), nothing) << "no message on every step";
    EXPECT_TRUE(canvas.sprites.empty());
    EXPECT_EQ(canvas.circles.size(), 1u);
}

TEST_F(Build, ImageAlphaCombinesWithColourAlpha)
{
    struct Case {
        float alpha, colourAlpha;
        int expected;
    };
    // The image's alpha runs from 0 to 255 and is multiplied by the colour's alpha from 0 to 1.
    // The product is cut to a whole number: 255 x 0.5 = 127.5 gives 127, and 300 x 1 keeps 300 -
    // 256 = 44.
    const Case cases[] = {
        {255, 1, 255}, {127.5f, 1, 127}, {255, 0.5f, 127}, {0, 1, 0}, {0, 0.5f, 0}, {255, 0, 0},
        {300, 1, 44}, // wraps like the colour channels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("alpha " + std::to_string(c.alpha) + ", colour alpha " + std::to_string(c.colourAlpha));
        auto mesh = imageMesh(checker, 10, 10);
        mesh->alpha = c.alpha;
        canvas.gui.deleteAll();
        canvas.gui.addObj(coloured(object("i", mesh), 1, 0.5f, 0, c.colourAlpha));
        quietUpdate();
        ASSERT_EQ(canvas.sprites.size(), 1u);
        EXPECT_EQ(canvas.sprites[0].getColor(), sf::Color(255, 127, 0, static_cast<sf::Uint8>(c.expected)));
    }
}

// Describes the expected origin as a rule on the drawable's bounds, so one table serves texts,
// sprites and circles alike.
struct AlignCase {
    int align;
    float fromWidth; // origin x = left + fromWidth x width; negative: x stays 0
    bool top;        // origin y = top of the bounds, else 0
};

void PrintTo(const AlignCase& c, std::ostream* os)
{
    *os << "align " << c.align;
}

class OriginFromAlign : public Build, public testing::WithParamInterface<AlignCase> {
protected:
    // A negative fromWidth asks for x = 0, which is not the same as the left edge: for a text,
    // whose glyph bounds start to the right of 0, the two differ.
    void expectOrigin(sf::Vector2f origin, sf::FloatRect bounds)
    {
        const AlignCase c = GetParam();
        EXPECT_FLOAT_EQ(origin.x, c.fromWidth < 0 ? 0.f : bounds.left + c.fromWidth * bounds.width);
        EXPECT_FLOAT_EQ(origin.y, c.top ? bounds.top : 0.f);
    }
};

TEST_P(OriginFromAlign, TextUsesItsGlyphBounds)
{
    canvas.gui.addObj(object("t", textMesh("Hello", 40), 0.5f, 0.5f, GetParam().align));
    quietUpdate();
    ASSERT_EQ(canvas.texts.size(), 1u);
    const sf::FloatRect bounds = canvas.texts[0].getLocalBounds();
    // Glyph bounds start off the text's own corner, which tells the rules apart.
    ASSERT_GT(bounds.left, 0.f);
    ASSERT_GT(bounds.top, 0.f);
    expectOrigin(canvas.texts[0].getOrigin(), bounds);
}

// The origin is in source pixels, before scaling. The centre of the 348 wide source is 174 and its
// right edge 348, not the 150 and 300 that the drawn width would give.
TEST_P(OriginFromAlign, SpriteUsesUnscaledSourceRectangle)
{
    auto mesh = imageMesh(checker, 300, 120);
    mesh->right = 348;
    mesh->bottom = 145;
    canvas.gui.addObj(object("i", mesh, 0.5f, 0.5f, GetParam().align));
    quietUpdate();
    ASSERT_EQ(canvas.sprites.size(), 1u);
    expectOrigin(canvas.sprites[0].getOrigin(), sf::FloatRect(0, 0, 348, 145));
}

TEST_P(OriginFromAlign, CircleUsesItsBox)
{
    canvas.gui.addObj(object("c", circleMesh(10), 0.5f, 0.5f, GetParam().align));
    quietUpdate();
    ASSERT_EQ(canvas.circles.size(), 1u);
    // A 30-point circle is not quite as wide as its diameter.
    const sf::FloatRect bounds = canvas.circles[0].getLocalBounds();
    // The outermost corners lie 6 degrees off the horizontal, so the width is about 20 x cos 6° =
    // 19.89. With align 2 the origin must be at about 19.95, and a rule based on the diameter
    // would give 20.
    ASSERT_LT(bounds.width, 20.f);
    expectOrigin(canvas.circles[0].getOrigin(), bounds);
}

// Expected origins: align 0 gives (0, top), 1 gives the middle of the width at the top, 2 gives
// the right edge at the top. The values 3 and -1 stand for numbers without a rule of their own and
// leave the origin at (0, 0).
INSTANTIATE_TEST_SUITE_P(Aligns, OriginFromAlign,
    testing::Values(AlignCase{0, -1, true}, AlignCase{1, 0.5f, true}, AlignCase{2, 1, true}, AlignCase{3, -1, false},
        AlignCase{-1, -1, false}),
    [](const testing::TestParamInfo<AlignCase>& info) {
        // A minus sign is not allowed in a GoogleTest name, so the negative value is spelled out.
        return info.param.align < 0 ? std::string("minus1") : "align" + std::to_string(info.param.align);
    });

// ----------------------------------------------------------------- caches

TEST_F(Build, TwoImagesOfOnePathShareOneTextureLoadedOnce)
{
    ScratchDir dir;
    const std::string path = dir.image("blue.png", 8, 8, sf::Color::Blue);
    canvas.gui.addObj(object("a", imageMesh(path, 10, 10)));
    canvas.gui.addObj(object("b", imageMesh(path, 20, 20)));

    // Two objects ask for the path in one step, and the expected output holds a single pair of
    // messages: the second object must find the entry made for the first.
    EXPECT_EQ(written([&] { canvas.update(); }),
        (Written{"loading texture " + path + ".\nTexture loaded successfully!\n", ""}));
    // Neither a later step nor the explicit loader may read the file again once its texture is
    // cached.
    EXPECT_EQ(written([&] {
        canvas.update();
        canvas.loadTexture(path);
    }),
        nothing);

    ASSERT_EQ(canvas.textures.size(), 1u);
    ASSERT_EQ(canvas.sprites.size(), 2u);
    // Both sprites point at the cached texture itself. sf::Sprite does not own its texture, so the
    // entry must outlive them and keep its address.
    EXPECT_EQ(canvas.sprites[0].getTexture(), &canvas.textures[0].texture);
    EXPECT_EQ(canvas.sprites[1].getTexture(), &canvas.textures[0].texture);
}

TEST_F(Build, PreloadedTextureIsUsedWithoutMessages)
{
    ScratchDir dir;
    const std::string path = dir.image("logo.png", 16, 8, sf::Color::Green);
    EXPECT_EQ(written([&] { canvas.loadTexture(path); }),
        (Written{"loading texture " + path + ".\nTexture loaded successfully!\n", ""}));
    ASSERT_NE(textureEntry(canvas, path), nullptr);
    // The size comes from the decoded file, which shows that the entry holds a loaded texture and
    // not an empty one.
    EXPECT_EQ(textureEntry(canvas, path)->texture.getSize(), sf::Vector2u(16, 8));

    canvas.gui.addObj(object("logo", imageMesh(path, 16, 8)));
    EXPECT_EQ(written([&] { canvas.update(); }), nothing);
    ASSERT_EQ(canvas.sprites.size(), 1u);
    EXPECT_EQ(canvas.sprites[0].getTexture(), &textureEntry(canvas, path)->texture);
}

// A texture that fails to load gets no entry, so the next request reads the file and reports
// again. The comparison covers the complete output, so one failing object must produce exactly one
// report per step.
TEST_F(Build, MissingTextureIsRetriedAndReportedEachTime)
{
    const Written failure{"loading texture " + missingImage + ".\n", "ERROR: Failed to load texture " + missingImage + "\n"};
    EXPECT_EQ(written([&] { canvas.loadTexture(missingImage); }), failure);
    EXPECT_TRUE(canvas.textures.empty());

    canvas.gui.addObj(object("broken", imageMesh(missingImage, 10, 10)));
    canvas.gui.addObj(object("fine", circleMesh(3)));
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        EXPECT_EQ(written([&] { canvas.update(); }), failure);
        EXPECT_TRUE(canvas.sprites.empty());
        EXPECT_EQ(canvas.circles.size(), 1u);
        EXPECT_TRUE(canvas.textures.empty());
    }
}

// With loadFont() a failed path stays listed. The second call finds that entry, so it neither
// retries nor reports; textures behave the other way in the case before this one.
TEST_F(Build, LoadFontOfMissingFileKeepsItsEntry)
{
    EXPECT_EQ(written([&] { canvas.loadFont(missingFont); }), (Written{"loading " + missingFont + ".\n", "ERROR\n"}));
    EXPECT_EQ(written([&] {
        canvas.loadFont(missingFont);
        canvas.loadFont(arial);
    }),
        nothing);
    EXPECT_EQ(fontEntries(missingFont), 1);
    EXPECT_EQ(Canvas::fonts.size(), 2u);
    EXPECT_EQ(Canvas::fonts.front().path, arial) << "entries stay in loading order";

    // A text naming that path is built on the unusable entry, quietly.
    canvas.gui.addObj(object("t", textMesh("text", 20, missingFont)));
    EXPECT_EQ(written([&] { canvas.update(); }), nothing);
    ASSERT_EQ(canvas.texts.size(), 1u);
    // The text holds the address of a font that was never loaded. Building it is allowed and gives
    // a text without usable glyphs.
    EXPECT_EQ(canvas.texts[0].getFont(), &fontEntry(missingFont)->font);
}

TEST_F(Build, LoadFontOfGoodFileListsItOnce)
{
    EXPECT_EQ(written([&] { canvas.loadFont(ostrich); }), (Written{"loading " + ostrich + ".\n", ""}));
    ASSERT_NE(fontEntry(ostrich), nullptr);
    EXPECT_FALSE(fontEntry(ostrich)->font.getInfo().family.empty());

    canvas.gui.addObj(object("t", textMesh("TITLE", 40, ostrich)));
    EXPECT_EQ(written([&] {
        canvas.loadFont(ostrich);
        canvas.update();
    }),
        nothing);
    EXPECT_EQ(fontEntries(ostrich), 1);
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0].getFont(), &fontEntry(ostrich)->font);
}

// A font first requested by the build step follows the same rule as a texture: no entry on
// failure, and a new attempt with a new report at each step. The text beside it is built in the
// meantime.
TEST_F(Build, TextWithUnknownMissingFontIsAbsentAndReportedEveryStep)
{
    canvas.gui.addObj(object("broken", textMesh("lost", 20, missingFont)));
    canvas.gui.addObj(object("fine", textMesh("kept", 20)));
    const size_t listed = Canvas::fonts.size();

    const Written failure{"loading font " + missingFont + ".\n", "ERROR: Failed to load font " + missingFont + "\n"};
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        EXPECT_EQ(written([&] { canvas.update(); }), failure);
        ASSERT_EQ(canvas.texts.size(), 1u);
        EXPECT_EQ(canvas.texts[0].getString(), "kept");
        EXPECT_EQ(Canvas::fonts.size(), listed);
    }

    // The explicit loader has the other rule: the path is listed for good,
    // and from then on the text is built on that entry without a word.
    EXPECT_EQ(written([&] { canvas.loadFont(missingFont); }), (Written{"loading " + missingFont + ".\n", "ERROR\n"}));
    EXPECT_EQ(written([&] { canvas.update(); }), nothing);
    // The text that was absent before is now counted too, built on the unusable entry.
    EXPECT_EQ(canvas.texts.size(), 2u);
}

// The build step announces "loading font", while loadFont() says "loading". Both work on the same
// list, so a font loaded by one is found silently by the other.
TEST_F(Build, FontLoadedByBuildStepIsListedOnce)
{
    canvas.gui.addObj(object("t", textMesh("TITLE", 40, ostrich)));
    EXPECT_EQ(written([&] { canvas.update(); }), (Written{"loading font " + ostrich + ".\n", ""}));
    EXPECT_EQ(written([&] {
        canvas.update();
        canvas.loadFont(ostrich);
    }),
        nothing);
    EXPECT_EQ(fontEntries(ostrich), 1);
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0].getFont(), &fontEntry(ostrich)->font);
}

// ------------------------------------------------- fonts from the data folder

// A working directory without fonts/ (or with the copy a case puts there),
// and the repository listed as the engine's data folder, as a game built
// against the installed package has it.
class FontsFromDataFolder : public testing::Test {
protected:
    // The directory is checked first, because an empty path would make the change of working
    // directory throw. The assignment replaces the complete folder list, so fonts can be found in
    // the repository alone.
    void SetUp() override
    {
        ASSERT_FALSE(work.path.empty());
        std::filesystem::current_path(work.path);
        DataFolders::list() = {BRASSLARK_SOURCE_DIR};
    }
    // TearDown() runs before the members are destroyed, so the process has left the scratch
    // directory by the time ScratchDir deletes it. Both settings apply to the process as a whole
    // and would otherwise leak into later cases.
    void TearDown() override
    {
        std::filesystem::current_path(previous);
        DataFolders::list() = savedFolders;
    }

    // Separates two outcomes that would look alike: a missing entry gives "(no entry)", and an
    // entry whose font did not load gives an empty string.
    std::string family(const std::string& path) const
    {
        const Font* font = fontEntry(path);
        return font ? font->font.getInfo().family : "(no entry)";
    }

    // These two initialisers run at construction, before SetUp() changes the directory and the
    // list, so they hold the values to restore.
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::vector<std::string> savedFolders = DataFolders::list();
    ScratchDir work;
    IsolatedFonts isolatedFonts; // declared first: outlives the canvas's texts
    Canvas canvas;
};

TEST_F(FontsFromDataFolder, BothLoadersReadTheEngineFontsThereUnderTheirOwnNames)
{
    // The same messages and cache keys as when the working directory holds them.
    EXPECT_EQ(written([&] { canvas.loadFont(arial); }), (Written{"loading " + arial + ".\n", ""}));
    // The family name is stored inside the font file, so it shows which file was really read,
    // whatever path the entry bears.
    EXPECT_EQ(family(arial), "Liberation Sans");

    canvas.gui.addObj(object("title", textMesh("TITLE", 40, ostrich)));
    canvas.gui.addObj(object("hint", textMesh("hint", 20)));
    EXPECT_EQ(written([&] { canvas.update(); }), (Written{"loading font " + ostrich + ".\n", ""}));
    EXPECT_EQ(family(ostrich), "Bebas Neue");
    ASSERT_EQ(canvas.texts.size(), 2u);
    EXPECT_EQ(canvas.texts[0].getFont(), &fontEntry(ostrich)->font);
    EXPECT_EQ(canvas.texts[1].getFont(), &fontEntry(arial)->font);
}

TEST_F(FontsFromDataFolder, WorkingDirectoryCopyWins)
{
    // The game's own "arial.ttf" is another face: that one is used.
    std::filesystem::create_directory(work.path + "/fonts");
    // The other font is copied under the default font's name. The path alone then no longer tells
    // the two apart, and the family name decides which copy was used.
    std::filesystem::copy_file(std::string(BRASSLARK_SOURCE_DIR) + "/" + ostrich, work.path + "/" + arial);
    written([&] { canvas.loadFont(arial); });
    EXPECT_EQ(family(arial), "Bebas Neue");
}

TEST_F(FontsFromDataFolder, WithoutTheFolderTheFontsAreMissingAsBefore)
{
    // With the list empty, just the working directory is left to search, and the scratch directory
    // holds no fonts.
    DataFolders::list().clear();
    EXPECT_EQ(written([&] { canvas.loadFont(arial); }), (Written{"loading " + arial + ".\n", "ERROR\n"}));
    canvas.gui.addObj(object("title", textMesh("TITLE", 40, ostrich)));
    EXPECT_EQ(written([&] { canvas.update(); }),
        (Written{"loading font " + ostrich + ".\n", "ERROR: Failed to load font " + ostrich + "\n"}));
    EXPECT_TRUE(canvas.texts.empty());
}

// ----------------------------------------------------------------- window

// An 800 x 600 window cleared to black, with a canvas whose default font is listed.
class Drawing : public Build {
protected:
    // GoogleTest calls the most derived SetUp(), so the one in Build has to be called by hand. The
    // exact size is checked because the pixel positions expected in these cases are worked out for
    // 800 x 600.
    void SetUp() override
    {
        Build::SetUp();
        window.create(sf::VideoMode(800, 600), "canvas2d test", sf::Style::Default);
        ASSERT_TRUE(window.isOpen());
        ASSERT_EQ(window.getSize(), sf::Vector2u(800, 600));
        window.clear(sf::Color::Black);
    }

    // The frame drawn so far (the back buffer).
    sf::Image frame()
    {
        // The window is never displayed in these cases, so its content stays in the back buffer,
        // from where the texture copies it. The texture must be created at the window's size
        // first, because update() does not enlarge it.
        sf::Texture texture;
        texture.create(window.getSize().x, window.getSize().y);
        texture.update(window);
        return texture.copyToImage();
    }

    // One frame of the canvas, as the engine draws it, read back.
    sf::Image applied(bool showFPS = false)
    {
        window.clear(sf::Color::Black);
        canvas.apply(window, 800, 600, showFPS);
        return frame();
    }

    // `drawable` alone on black, in pixels of the window's current size.
    sf::Image reference(const sf::Drawable& drawable)
    {
        // Sets a view in which one unit is one pixel, then clears the window and draws over it. A
        // frame that is to be compared must therefore be read before this is called.
        const sf::Vector2u size = window.getSize();
        window.setView(sf::View(sf::FloatRect(0, 0, static_cast<float>(size.x), static_cast<float>(size.y))));
        window.clear(sf::Color::Black);
        window.draw(drawable);
        return frame();
    }

    sf::RenderWindow window;
};

// Bounding box of the pixels that pass `keep`; empty when none does.
template <typename Keep>
sf::IntRect box(const sf::Image& image, Keep keep)
{
    // The limits start inside out, so the first matching pixel sets all four of them. If none
    // matches, right is still -1 and the result is an empty rectangle.
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    const sf::Vector2u size = image.getSize();
    for (unsigned y = 0; y < size.y; ++y)
        for (unsigned x = 0; x < size.x; ++x)
            if (keep(image.getPixel(x, y))) {
                left = std::min(left, static_cast<int>(x));
                top = std::min(top, static_cast<int>(y));
                right = std::max(right, static_cast<int>(x));
                bottom = std::max(bottom, static_cast<int>(y));
            }
    if (right < 0)
        return {};
    // Both edges are inclusive, hence the + 1: a single matching pixel at x = 5 gives 5 - 5 + 1 =
    // 1.
    return {left, top, right - left + 1, bottom - top + 1};
}

sf::IntRect box(const sf::Image& image, sf::Color color)
{
    return box(image, [color](sf::Color pixel) { return pixel == color; });
}

// Glyph edges are blended with the background, so anything brighter than black counts, not just
// the text's full colour. The sum is an int and cannot overflow.
sf::IntRect inkBox(const sf::Image& image)
{
    return box(image, [](sf::Color pixel) { return pixel.r + pixel.g + pixel.b > 0; });
}

// A difference in size gives -1, which fails an expected 0 instead of reading outside the smaller
// image.
int differingPixels(const sf::Image& a, const sf::Image& b)
{
    if (a.getSize() != b.getSize())
        return -1;
    int count = 0;
    for (unsigned y = 0; y < a.getSize().y; ++y)
        for (unsigned x = 0; x < a.getSize().x; ++x)
            count += a.getPixel(x, y) != b.getPixel(x, y);
    return count;
}

// Pixels of `area` that pass `keep`, called with the colour or with the colour and (x, y).
template <typename Keep>
int count(const sf::Image& image, sf::IntRect area, Keep keep)
{
    int result = 0;
    for (int y = area.top; y < area.top + area.height; ++y)
        for (int x = area.left; x < area.left + area.width; ++x) {
            const unsigned ux = static_cast<unsigned>(x), uy = static_cast<unsigned>(y);
            // Only the branch that fits the callable is compiled, so a lambda taking the colour
            // alone needs no unused coordinates. The area must lie inside the image, because
            // getPixel() does not check its arguments.
            if constexpr (std::is_invocable_v<Keep, sf::Color, unsigned, unsigned>)
                result += keep(image.getPixel(ux, uy), ux, uy);
            else
                result += keep(image.getPixel(ux, uy));
        }
    return result;
}

int pixelsOf(const sf::Image& image, sf::Color color, sf::IntRect area)
{
    return count(image, area, [color](sf::Color p) { return p == color; });
}

struct TextPlacementCase {
    const char* name;
    int size;
    float x, y;
    int align;
    sf::Vector2f pixel; // where the text's origin must land
};

void PrintTo(const TextPlacementCase& c, std::ostream* os)
{
    *os << "size " << c.size << " at (" << c.x << ", " << c.y << "), align " << c.align;
}

class TextPlacement : public Drawing, public testing::WithParamInterface<TextPlacementCase> {};

TEST_P(TextPlacement, LandsAtWindowFractionRaisedByHalfItsSize)
{
    const TextPlacementCase c = GetParam();
    canvas.gui.addObj(object("t", textMesh("Hxy", c.size), c.x, c.y, c.align));
    quietUpdate();
    ASSERT_EQ(canvas.texts.size(), 1u);

    const sf::Image drawn = applied();
    EXPECT_EQ(canvas.texts[0].getPosition(), sf::Vector2f(c.x, c.y)) << "the relative position is restored";

    // The copy keeps font, colour and origin and replaces just the position, so a difference in
    // pixels can come only from where the canvas placed the text.
    sf::Text expected = canvas.texts[0];
    expected.setPosition(c.pixel);
    EXPECT_EQ(differingPixels(drawn, reference(expected)), 0);
    // Without this, two blank frames would also count as equal.
    EXPECT_GT(inkBox(drawn).width, 0);
}

// The expected y is the fraction of 600 less half the character size, halved as an integer: 0.5 x
// 600 - 36 = 264. For size 25 it is 300 - 12 = 288, and for size 33 it is 540 - 16 = 524. The x
// values are plain fractions of 800, such as 0.1 x 800 = 80.
INSTANTIATE_TEST_SUITE_P(Texts, TextPlacement,
    testing::Values(TextPlacementCase{"size72Centred", 72, 0.5f, 0.5f, 1, {400, 264}},
        TextPlacementCase{"size25Left", 25, 0.25f, 0.5f, 0, {200, 288}},
        TextPlacementCase{"size20Right", 20, 0.75f, 0.25f, 2, {600, 140}},
        TextPlacementCase{"size33Unaligned", 33, 0.1f, 0.9f, 3, {80, 524}}),
    [](const testing::TestParamInfo<TextPlacementCase>& info) { return std::string(info.param.name); });

TEST_F(Drawing, CentredTextInkSitsOnTheCentre)
{
    // The middle of the glyphs on x = 400, their top half the size above y = 300.
    canvas.gui.addObj(object("t", textMesh("HHH", 72), 0.5f, 0.5f, 1));
    quietUpdate();
    const sf::IntRect ink = inkBox(applied());
    ASSERT_GT(ink.width, 0);
    EXPECT_NEAR(ink.left + ink.width / 2.0, 400, 1.5);
    // With align 1 the origin lies at the top of the glyph bounds, so the ink itself starts at 300
    // - 36 = 264 and not somewhat below it.
    EXPECT_NEAR(ink.top, 264, 1);
}

TEST_F(Drawing, CircleAndSpriteLandWithoutShift)
{
    ScratchDir dir;
    const std::string blue = dir.image("blue.png", 64, 32, sf::Color::Blue);
    // The source rectangle of 1024 x 1024 is larger than the 64 x 32 file. Beyond the edge a
    // non-repeating texture returns its border pixels, so an image of one colour still fills the
    // full 100 x 50.
    canvas.gui.addObj(object("sprite", imageMesh(blue, 100, 50), 0.5f, 0.3f));
    canvas.gui.addObj(coloured(object("circle", circleMesh(20), 0.1f, 0.1f), 0, 1, 0));
    quietUpdate();

    // The size arguments are not what positions follow: the window's own size is.
    window.clear(sf::Color::Black);
    // If positions followed these arguments, the sprite would land at (160, 60). The expected
    // (400, 180) is 0.5 x 800 and 0.3 x 600, without the upward shift that texts get.
    canvas.apply(window, 320, 200, false);
    const sf::Image drawn = frame();

    EXPECT_EQ(box(drawn, sf::Color::Blue), sf::IntRect(400, 180, 100, 50));
    EXPECT_EQ(box(drawn, sf::Color::Green), sf::IntRect(80, 60, 40, 40));
    EXPECT_EQ(canvas.sprites[0].getPosition(), sf::Vector2f(0.5f, 0.3f));
    EXPECT_EQ(canvas.circles[0].getPosition(), sf::Vector2f(0.1f, 0.1f));
}

TEST_F(Drawing, SpriteOriginIsScaledWithTheImage)
{
    ScratchDir dir;
    const std::string blue = dir.image("blue.png", 64, 32, sf::Color::Blue);
    // The origin is scaled with the sprite: for align 1 it is 512 source pixels, and 512 x 100 /
    // 1024 = 50 pixels on screen, so the left edge is 400 - 50 = 350. For align 2 it is 400 - 100
    // = 300.
    const struct {
        int align;
        int left;
    } cases[] = {{0, 400}, {1, 350}, {2, 300}, {3, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE("align " + std::to_string(c.align));
        canvas.gui.deleteAll();
        canvas.gui.addObj(object("sprite", imageMesh(blue, 100, 50), 0.5f, 0.3f, c.align));
        quietUpdate();
        EXPECT_EQ(box(applied(), sf::Color::Blue), sf::IntRect(c.left, 180, 100, 50));
    }
}

TEST_F(Drawing, TextsThenCirclesThenSpritesEachInRegistryOrder)
{
    ScratchDir dir;
    const std::string blue = dir.image("blue.png", 4, 4, sf::Color::Blue);
    const std::string yellow = dir.image("yellow.png", 4, 4, sf::Color::Yellow);
    const sf::Color red = sf::Color::Red;
    const c2::Object text = coloured(object("text", textMesh("HHHH", 72), 0.5f, 0.5f, 1), 1, 0, 0);
    // Red pixels inside the circle registered below (radius 60, centre (400, 360)).
    const auto redInCircle = [&](const sf::Image& image) {
        return count(image, sf::IntRect(340, 300, 120, 120), [&](sf::Color p, unsigned x, unsigned y) {
            // The distance is measured from the pixel's centre. The limit of 58 instead of 60
            // keeps clear of the rim, where the straight sides of the 30-corner circle run
            // slightly inside the true radius.
            const float dx = static_cast<float>(x) + 0.5f - 400, dy = static_cast<float>(y) + 0.5f - 360;
            return p == red && dx * dx + dy * dy < 58 * 58;
        });
    };

    canvas.gui.addObj(text);
    quietUpdate();
    // Proves that the later count of 0 means something: without the circle, the same area does
    // contain red.
    ASSERT_GT(redInCircle(applied()), 0) << "the text alone must reach into the circle's area";

    // Registered in the reverse of the drawing order.
    canvas.gui.deleteAll();
    // The yellow sprite is 4 x 4 and the blue one 40 x 40, both centred on x = 400 with their top
    // at y = 300. If the later one is drawn on top, no yellow pixel is left.
    canvas.gui.addObj(object("back", imageMesh(yellow, 4, 4), 0.5f, 0.5f, 1));
    canvas.gui.addObj(object("front", imageMesh(blue, 40, 40), 0.5f, 0.5f, 1));
    canvas.gui.addObj(coloured(object("circle", circleMesh(60), 0.5f, 0.5f, 1), 0, 1, 0));
    canvas.gui.addObj(text);
    quietUpdate();
    const sf::Image drawn = applied();

    EXPECT_GT(pixelsOf(drawn, red, sf::IntRect(0, 0, 800, 300)), 0) << "the text shows above the circle";
    EXPECT_EQ(redInCircle(drawn), 0) << "the circle covers the text";
    EXPECT_EQ(box(drawn, sf::Color::Blue), sf::IntRect(380, 300, 40, 40)) << "the later sprite covers the rest";
    EXPECT_EQ(pixelsOf(drawn, sf::Color::Yellow, sf::IntRect(0, 0, 800, 600)), 0);
    // This point is below the blue sprite, which ends at y = 340, and still inside the circle.
    EXPECT_EQ(drawn.getPixel(400, 350), sf::Color::Green);
}

TEST_F(Drawing, LayoutFollowsResizeWithoutBuildStep)
{
    ScratchDir dir;
    const std::string blue = dir.image("blue.png", 64, 32, sf::Color::Blue);
    canvas.gui.addObj(object("sprite", imageMesh(blue, 100, 50), 0.5f, 0.3f));
    canvas.gui.addObj(object("hint", textMesh("Hint", 40), 0.1f, 0.2f));
    quietUpdate();
    ASSERT_EQ(box(applied(), sf::Color::Blue), sf::IntRect(400, 180, 100, 50));

    window.setSize(sf::Vector2u(1000, 700));
    sf::Event event;
    // The events themselves are not used; taking them off the queue lets SFML handle the resize
    // before the size is checked.
    while (window.pollEvent(event)) {
    }
    ASSERT_EQ(window.getSize(), sf::Vector2u(1000, 700));

    window.clear(sf::Color::Black);
    canvas.apply(window, 800, 600, false);
    const sf::Image drawn = frame();
    ASSERT_EQ(drawn.getSize(), sf::Vector2u(1000, 700));

    // New positions, same sizes in pixels.
    EXPECT_EQ(box(drawn, sf::Color::Blue), sf::IntRect(500, 210, 100, 50));
    sf::Text hint = canvas.texts[0];
    // The position follows from the new size: 0.1 x 1000 = 100 and 0.2 x 700 = 140, less half of
    // the character size 40.
    hint.setPosition(100, 140 - 20);
    const sf::Image expected = reference(hint);
    // The area ends at x = 500 and y = 200, while the sprite starts at (500, 210). The reference
    // contains just the hint, so the sprite must stay out of the comparison.
    const sf::IntRect hintArea(0, 0, 500, 200); // clear of the sprite
    EXPECT_GT(count(expected, hintArea, [](sf::Color p) { return p != sf::Color::Black; }), 0);
    EXPECT_EQ(count(drawn, hintArea, [&](sf::Color p, unsigned x, unsigned y) { return p != expected.getPixel(x, y); }), 0)
        << "the hint is placed from the new size with unscaled glyphs";
}

TEST_F(Drawing, ViewIsResetToWindowPixels)
{
    ScratchDir dir;
    const std::string blue = dir.image("blue.png", 64, 32, sf::Color::Blue);
    canvas.gui.addObj(object("sprite", imageMesh(blue, 100, 50), 0.5f, 0.3f));
    quietUpdate();

    // Whatever view the previous layer left behind.
    window.setView(sf::View(sf::FloatRect(100, 100, 800, 600)));
    EXPECT_EQ(box(applied(), sf::Color::Blue), sf::IntRect(400, 180, 100, 50));
}

// -------------------------------------------------------------------- FPS

TEST(FrameCounter, RateIsFramesOverElapsedTruncated)
{
    SavedFpsCounters saved;
    struct Case {
        int32_t framesBefore;
        nanoseconds elapsed;
        int32_t fps;         // 7: unchanged
        int32_t framesAfter; // the frame being counted is included
        bool restarted;
    };
    // The frame being counted is included: 59 before plus this one over 1.02 s is 58.8, cut to 58,
    // and 100 over 1.5 s is 66.7, cut to 66. A measuring window ends at exactly one second; one
    // nanosecond less just adds to the count.
    const Case cases[] = {
        {59, milliseconds(1020), 58, 0, true},
        {0, milliseconds(1000), 1, 0, true},
        {99, milliseconds(1500), 66, 0, true},
        {119, milliseconds(2500), 48, 0, true},
        {9, nanoseconds(999999999), 7, 10, false},
        {0, milliseconds(0), 7, 1, false},
    };
    const system_clock::time_point start = system_clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.framesBefore) + " frames before, "
            + std::to_string(c.elapsed.count()) + " ns");
        Canvas::totalFrames = c.framesBefore;
        // None of the computed rates in the table equals 7, so finding it afterwards shows that
        // the rate was left alone.
        Canvas::fps = 7;
        Canvas::last = start;
        // The clock's tick may be coarser than a nanosecond, hence the cast. The time is passed
        // in, so the case needs no waiting and does not depend on the speed of the machine.
        const system_clock::time_point now = start + std::chrono::duration_cast<system_clock::duration>(c.elapsed);
        Canvas::countFrame(now);
        EXPECT_EQ(Canvas::fps, c.fps);
        EXPECT_EQ(Canvas::totalFrames, c.framesAfter);
        EXPECT_EQ(Canvas::last, c.restarted ? now : start);
    }
}

struct OverlayCase {
    std::string firstFont;
    int32_t fps;
};

void PrintTo(const OverlayCase& c, std::ostream* os)
{
    *os << c.firstFont << " first, " << c.fps << " per second";
}

class FpsOverlay : public Drawing, public testing::WithParamInterface<OverlayCase> {
protected:
    // The fonts are loaded before Drawing::SetUp(), because the default font it loads would
    // otherwise come first in the list. Repeated paths add no second entry, so the order here is
    // the one that counts.
    void SetUp() override
    {
        // The overlay's font is the first listed, whichever that is.
        written([&] {
            canvas.loadFont(GetParam().firstFont);
            canvas.loadFont(arial);
            canvas.loadFont(ostrich);
        });
        Drawing::SetUp();
        // A measuring window that does not end during the case.
        Canvas::last = system_clock::now() + std::chrono::hours(1);
    }

    // As a member it records the counters at construction, before SetUp() moves the start of the
    // measuring window.
    SavedFpsCounters savedCounters;
};

TEST_P(FpsOverlay, RedCountInTheCorner)
{
    const OverlayCase c = GetParam();
    // The first frame shows another number on purpose: a canvas that kept its overlay text from
    // frame to frame would fail on the second.
    Canvas::fps = c.fps + 1;
    applied(true);
    Canvas::fps = c.fps; // a new value must be shown at once
    const sf::Image drawn = applied(true);

    // The reference has no position set, so the overlay is expected at the window's corner (0, 0),
    // without the raise by half the size that registered texts get.
    sf::Text expected("FPS: " + std::to_string(c.fps), Canvas::fonts.front().font, 18);
    expected.setFillColor(sf::Color::Red);
    EXPECT_EQ(differingPixels(drawn, reference(expected)), 0);
    EXPECT_EQ(Canvas::fps, c.fps);
}

// The index picks the name because the font paths contain slashes and dots, which test names
// cannot hold.
INSTANTIATE_TEST_SUITE_P(Fonts, FpsOverlay,
    testing::Values(OverlayCase{arial, 123}, OverlayCase{ostrich, 0}),
    [](const testing::TestParamInfo<OverlayCase>& info) { return info.index == 0 ? "arial" : "ostrich"; });

TEST_F(Drawing, OverlayCountsOnlyFramesDrawnWithIt)
{
    SavedFpsCounters saved;
    // With the start an hour ahead, the elapsed time is negative and the measuring window cannot
    // end. The count is then free to grow while the rate and the start must stay as set here.
    const system_clock::time_point later = system_clock::now() + std::chrono::hours(1);
    Canvas::last = later;
    Canvas::totalFrames = 5;
    Canvas::fps = 42;
    canvas.gui.addObj(coloured(object("circle", circleMesh(20), 0.5f, 0.5f), 0, 1, 0));
    quietUpdate();

    const sf::Image hidden = applied(false);
    EXPECT_EQ(box(hidden, sf::Color::Red), sf::IntRect());
    EXPECT_NE(box(hidden, sf::Color::Green), sf::IntRect()) << "the drawables are drawn all the same";
    // A frame without the overlay leaves the counter alone, so the displayed rate covers the
    // frames drawn with it.
    EXPECT_EQ(Canvas::totalFrames, 5);

    const sf::Image shown = applied(true);
    EXPECT_NE(box(shown, sf::Color::Red), sf::IntRect());
    EXPECT_EQ(Canvas::totalFrames, 6);
    EXPECT_EQ(Canvas::fps, 42);
    EXPECT_EQ(Canvas::last, later);
}

TEST_F(Drawing, ObjectOverTheCornerHidesTheOverlay)
{
    SavedFpsCounters saved;
    Canvas::last = system_clock::now() + std::chrono::hours(1);
    Canvas::fps = 888;
    ScratchDir dir;
    const std::string white = dir.image("white.png", 4, 4, sf::Color::White);
    // Placed at (0, 0) and large enough to cover the overlay text, this sprite also shows the
    // drawing order: the overlay comes before the registered objects.
    canvas.gui.addObj(object("cover", imageMesh(white, 120, 40)));
    quietUpdate();

    const sf::Image drawn = applied(true);
    EXPECT_EQ(box(drawn, sf::Color::White), sf::IntRect(0, 0, 120, 40));
    // The ink must end where the cover ends, so no part of the red text sticks out from under it.
    EXPECT_EQ(inkBox(drawn), sf::IntRect(0, 0, 120, 40));
}

TEST_F(Drawing, OverlayWithoutAnyFontIsSkipped)
{
    SavedFpsCounters saved;
    // This empties just the isolated list of this case. No text has been built yet, which matters
    // because an existing one would keep pointing at a destroyed font.
    Canvas::fonts.clear();
    canvas.gui.addObj(coloured(object("circle", circleMesh(20), 0.5f, 0.5f), 0, 1, 0));
    quietUpdate();

    const sf::Image drawn = applied(true);
    EXPECT_EQ(inkBox(drawn), sf::IntRect(400, 300, 40, 40)) << "only the circle is drawn";
}

// --------------------------------------------------- caches growing mid-step

TEST_F(Drawing, CacheGrowthDuringBuildKeepsEarlierDrawablesValid)
{
    // Each object names a file not yet cached (distinct spellings of the same
    // files are distinct keys), so both caches grow while the step is under way.
    ScratchDir dir;
    const std::string white = dir.image("white.png", 4, 4, sf::Color::White);
    const int many = 40;
    std::string fontPath = arial;
    std::string imagePath = white;
    std::vector<std::string> fontPaths, imagePaths;
    for (int i = 0; i < many; ++i) {
        // Each round puts one more "./" in front: "./fonts/arial.ttf", then "././fonts/arial.ttf".
        // The paths lead to one file but are 40 different keys, so 40 entries are made without 40
        // files.
        fontPath = "./" + fontPath;
        // The part after the directory starts with a slash, so "/white.png" turns into
        // "/./white.png", then "/././white.png", and so on.
        imagePath = dir.path + "/." + imagePath.substr(dir.path.size());
        fontPaths.push_back(fontPath);
        imagePaths.push_back(imagePath);
        // A step of 0.025 is 20 pixels in a window 800 wide, so the last of the 40 objects starts
        // at x = 780 and still fits.
        const float x = 0.025f * static_cast<float>(i);
        canvas.gui.addObj(object("t", textMesh("H", 12, fontPath), x, 0.25f));
        canvas.gui.addObj(object("i", imageMesh(imagePath, 10, 10), x, 0.75f));
    }
    quietUpdate();

    ASSERT_EQ(canvas.texts.size(), static_cast<size_t>(many));
    ASSERT_EQ(canvas.sprites.size(), static_cast<size_t>(many));
    for (int i = 0; i < many; ++i) {
        SCOPED_TRACE("object " + std::to_string(i));
        const Font* font = fontEntry(fontPaths[static_cast<size_t>(i)]);
        const Texture2d* texture = textureEntry(canvas, imagePaths[static_cast<size_t>(i)]);
        ASSERT_NE(font, nullptr);
        ASSERT_NE(texture, nullptr);
        // Compares the address stored when the object was built with where the entry is now. If a
        // growing cache had moved its entries, the earlier drawables would point at the old
        // places.
        EXPECT_EQ(canvas.texts[static_cast<size_t>(i)].getFont(), &font->font);
        EXPECT_EQ(canvas.sprites[static_cast<size_t>(i)].getTexture(), &texture->texture);
    }

    // Every one of them still draws.
    const sf::Image drawn = applied();
    for (int i = 0; i < many; ++i) {
        SCOPED_TRACE("object " + std::to_string(i));
        const int left = 20 * i;
        // The sprites start at 0.75 x 600 = 450 and measure 10 x 10, so a fully drawn one gives
        // 100 white pixels.
        EXPECT_EQ(pixelsOf(drawn, sf::Color::White, sf::IntRect(left, 450, 10, 10)), 100);
        // The text's y is 0.25 x 600 - 6 = 144, which the strip from 130 to 160 takes in. Each
        // strip is 20 wide, the distance between neighbours, so it looks at the text of one
        // object.
        EXPECT_GT(count(drawn, sf::IntRect(left, 130, 20, 30), [](sf::Color p) { return p.r > 0; }), 0);
    }
}

} // namespace
