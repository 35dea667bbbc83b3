// The 2D canvas's named-object registry and its per-step build of SFML
// drawables: each kind from its object, colours, image rectangles, origins
// from the alignment, the font and texture caches, and the engine's fonts
// read from its data folder.
#include <brasslark/canvas2d.h>

#include <gtest/gtest.h>
#include "tests/support/temp_folder.h"
#include "tests/engine/canvas2d_fixture.h"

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

namespace canvas2d_fixture {
namespace {

// --------------------------------------------------------------- registry

TEST(Registry, MissWritesLineAndReturnsOneSharedFallback)
{
    // One object is registered first, so the miss below happens in a registry that is not empty
    // and the size check can tell 1 from 2.
    c2::Gui gui;
    gui.addObj(object("aviso", textMesh("hint", 12)));
    c2::Object* first = nullptr;
    EXPECT_EQ(written([&] { first = &gui.get("titulo1"); }).out, "err Obj titulo1 not found\n");
    ASSERT_NE(first, nullptr);
    // The fallback looks like a default-constructed object: the name "object" and no mesh. A
    // caller that uses the result of a miss therefore has to expect a null mesh.
    EXPECT_EQ(first->name, "object");
    EXPECT_EQ(first->mesh, nullptr);
    EXPECT_EQ(gui.objects.size(), 1u) << "a miss must not register anything";

    // What a caller writes to the fallback is still there at the next miss,
    // whichever registry misses.
    const c2::Texture::Color before = first->texture.color;
    // All four numbers are exact binary fractions, so they come back unchanged and the plain
    // equality checks below need no tolerance.
    first->texture.color = {0.25f, 0.5f, 0.75f, 0.125f};
    c2::Gui other;
    c2::Object* second = nullptr;
    EXPECT_EQ(written([&] { second = &other.get("imagem2"); }).out, "err Obj imagem2 not found\n");
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->texture.color.g, 0.5f);
    EXPECT_EQ(second->texture.color.a, 0.125f);
    // The fallback outlives both registries and is shared between them, so the old colour is put
    // back. Without this, a later test in the same process would find 0.5 and 0.125 in it.
    second->texture.color = before;
}

TEST(Registry, LookupReturnsFirstExactMatch)
{
    // Pointers into gui.objects are compared below, so everything is registered before the first
    // lookup. A later addObj could move the elements and make an address taken earlier stale.
    c2::Gui gui;
    gui.addObj(object("titulo1", nullptr, 0.1f));
    gui.addObj(object("imagem1", nullptr, 0.2f));
    gui.addObj(object("titulo1", nullptr, 0.3f));
    gui.addObj(c2::Object()); // still bears the default name "object"

    struct Case {
        std::string name;
        int index; // -1: a miss
    };
    // The misses cover a difference in case, a prefix, a trailing space and the empty name, so a
    // lookup that folds case, trims or matches partially would fail here. "titulo1" is registered
    // at 0 and again at 2, and index 0 has to win.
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
            EXPECT_EQ(found, &gui.objects[static_cast<size_t>(c.index)]);
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(out, "err Obj " + c.name + " not found\n");
            // The loop variable has to be a reference: a copy would have its own address, and the
            // comparison would pass whatever get returned.
            for (const c2::Object& stored : gui.objects)
                EXPECT_NE(found, &stored);
        }
    }

    // Writes through the returned reference land on the stored object.
    gui.get("imagem1").transform.position.y = 0.75f;
    EXPECT_EQ(gui.objects[1].transform.position.y, 0.75f);
}

TEST(Registry, DeleteAllRemovesObjectsButNotTheirMeshes)
{
    c2::Gui gui;
    // This object shares ownership of the mesh with the registered copies. That is why the mesh
    // can still be read after deleteAll has destroyed those copies.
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

TEST_F(Build, MeshChangedThroughRegisteredCopyIsBuiltAtNextStep)
{
    // The position 0.5 is what the registered copy keeps. Further down local is moved to 0.9, and
    // the built text must still stand at 0.5, while the new string, written through the shared
    // mesh, does arrive.
    c2::Object local = object("titulo1", textMesh("Sample", 30), 0.5f, 0.25f);
    canvas.gui.addObj(local);
    quietUpdate();
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0].getString(), "Sample");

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
    // The bytes C3 A1 are the UTF-8 form of U+00E1, so these 11 bytes must become 10 characters.
    // Treating each byte as a character would give 11. The comma after the escape also ends it, as
    // a hex escape runs on for as long as hex digits follow.
    const std::string utf8 = "Ol\xC3\xA1, mundo";
    c2::Object text = object("t", textMesh(utf8, 31), 0.25f, 0.75f);
    text.transform.rotation.z = 30;
    c2::Object circle = object("c", circleMesh(12.5f), 0.1f, 0.2f);
    circle.transform.rotation.z = -45;
    c2::Object image = object("i", imageMesh(checker, 64, 32), 0.6f, 0.4f);
    image.transform.rotation.z = 90;
    // The four channels differ so that a swapped pair would show. Multiplied by 255 they give 51,
    // 102, 153 and 204, the bytes expected of all three drawables.
    for (c2::Object* o : {&text, &circle, &image})
        canvas.gui.addObj(coloured(*o, 0.2f, 0.4f, 0.6f, 0.8f));

    quietUpdate();

    ASSERT_EQ(canvas.texts.size(), 1u);
    const sf::Text& t = canvas.texts[0];
    EXPECT_EQ(t.getString().toUtf32(), (std::basic_string<sf::Uint32>{'O', 'l', 0xE1, ',', ' ', 'm', 'u', 'n', 'd', 'o'}));
    EXPECT_EQ(t.getCharacterSize(), 31u);
    // An sf::Text holds a pointer to its font, not a copy, so addresses are compared: the text has
    // to refer to the cached entry itself. That entry must stay where it is for as long as the
    // text is in use.
    EXPECT_EQ(t.getFont(), &fontEntry(arial)->font);
    EXPECT_EQ(t.getFillColor(), sf::Color(51, 102, 153, 204));
    EXPECT_EQ(t.getRotation(), 30.f);
    EXPECT_EQ(t.getPosition(), sf::Vector2f(0.25f, 0.75f)) << "positions stay relative until drawn";

    ASSERT_EQ(canvas.circles.size(), 1u);
    const sf::CircleShape& c = canvas.circles[0];
    EXPECT_EQ(c.getRadius(), 12.5f);
    EXPECT_EQ(c.getPointCount(), 30u);
    EXPECT_EQ(c.getFillColor(), sf::Color(51, 102, 153, 204));
    // The rotation of -45 is stored as -45 + 360 = 315.
    EXPECT_EQ(c.getRotation(), 315.f); // SFML keeps angles in [0, 360)
    EXPECT_EQ(c.getPosition(), sf::Vector2f(0.1f, 0.2f));

    ASSERT_EQ(canvas.sprites.size(), 1u);
    const sf::Sprite& s = canvas.sprites[0];
    ASSERT_NE(textureEntry(canvas, checker), nullptr);
    // As with fonts, a sprite refers to its texture by pointer, so it must point into the canvas's
    // cache and not at a temporary that is gone when the step ends.
    EXPECT_EQ(s.getTexture(), &textureEntry(canvas, checker)->texture);
    EXPECT_EQ(s.getColor(), sf::Color(51, 102, 153, 204));
    EXPECT_EQ(s.getRotation(), 90.f);
    EXPECT_EQ(s.getPosition(), sf::Vector2f(0.6f, 0.4f));
}

TEST_F(Build, ObjectsWithoutADrawableMeshAreSkipped)
{
    canvas.gui.addObj(object("first", textMesh("first", 20)));
    canvas.gui.addObj(object("empty", nullptr));
    canvas.gui.addObj(object("bare", std::make_shared<c2::Mesh>()));
    canvas.gui.addObj(object("circle", circleMesh(5)));
    canvas.gui.addObj(object("image", imageMesh(checker, 10, 10)));
    canvas.gui.addObj(object("last", textMesh("last", 20)));
    // The name "last" is used twice on purpose. The build goes through the stored objects rather
    // than looking names up, so both are drawn, although get would return just the first.
    canvas.gui.addObj(object("last", textMesh("duplicate", 20)));

    // Twice: a step replaces the previous step's drawables.
    quietUpdate();
    quietUpdate();

    // The skipped objects leave no gap: the texts follow each other in registration order. A count
    // of 6 here would mean the second step had added to the first step's drawables instead of
    // replacing them.
    ASSERT_EQ(canvas.texts.size(), 3u);
    EXPECT_EQ(canvas.texts[0].getString(), "first");
    EXPECT_EQ(canvas.texts[1].getString(), "last");
    EXPECT_EQ(canvas.texts[2].getString(), "duplicate");
    EXPECT_EQ(canvas.circles.size(), 1u);
    EXPECT_EQ(canvas.sprites.size(), 1u);

    canvas.gui.deleteAll();
    quietUpdate();
    EXPECT_TRUE(canvas.texts.empty());
    EXPECT_TRUE(canvas.circles.empty());
    EXPECT_TRUE(canvas.sprites.empty());
}

// One channel value and the byte it must become. The name ends up in the test's name, where
// GoogleTest accepts no dots or minus signs, hence spellings such as "point3".
struct ChannelCase {
    const char* name;
    float value;
    int byte;
};

// GoogleTest finds this overload through the namespace of ChannelCase. Without it a failing
// parameter would be printed as raw bytes.
void PrintTo(const ChannelCase& c, std::ostream* os)
{
    *os << c.value << " -> " << c.byte;
}

class ColourConversion : public Build, public testing::WithParamInterface<ChannelCase> {};

// One channel at a time gets the value while the other three stay 0, so a conversion that mixes up
// channels, or lets an overflow carry into a neighbour, fails on the byte it spoils.
TEST_P(ColourConversion, TruncatesAndWrapsEachChannelInPlace)
{
    const ChannelCase c = GetParam();
    for (int channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        float rgba[4] = {0, 0, 0, 0};
        rgba[channel] = c.value;
        // Emptying the registry leaves one circle per round, so index 0 is the circle of the
        // current channel.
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
    // Reading the defaults from a fresh Image ties the first case to whatever a new mesh holds.
    // The expected rectangle still pins the edges to a 1024 x 1024 area at the origin.
    const c2::Image defaults;
    // In the last case the width is 100.2 - 10.7 = 89.5, cut to 89, and the height is 60 - 20.9 =
    // 39.1, cut to 39. Cutting the edges first would give 100 - 10 = 90 and 60 - 20 = 40.
    const Case cases[] = {
        {"default image", defaults.left, defaults.top, defaults.right, defaults.bottom, defaults.width,
            defaults.height, {0, 0, 1024, 1024}},
        {"logo drawn smaller", 0, 0, 348, 145, 300, 120, {0, 0, 348, 145}},
        // The size is truncated from the float difference, not from the truncated edges.
        {"fractional edges", 10.7f, 20.9f, 100.2f, 60.f, 50, 50, {10, 20, 89, 39}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the edges and the size are set. The mesh keeps the image path a new Image starts
        // with, and that image has to load, because a sprite is not built without its texture.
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
        // The scale divides by the truncated rectangle, not by the float difference, so that the
        // drawn size comes out exact. For the fractional case it is 50 / 89, and 89 x 50 / 89 is
        // 50 again; dividing by 89.5 would leave the sprite slightly too narrow.
        EXPECT_FLOAT_EQ(sprite.getScale().x, c.width / static_cast<float>(c.rect.width));
        EXPECT_FLOAT_EQ(sprite.getScale().y, c.height / static_cast<float>(c.rect.height));
        EXPECT_FLOAT_EQ(sprite.getGlobalBounds().width, c.width);
        EXPECT_FLOAT_EQ(sprite.getGlobalBounds().height, c.height);
    }
}

// The sprite's scale is the wanted size divided by the rectangle's size, so a rectangle with a
// zero side has no usable scale. Such an image is left out, and the objects after it are still
// built.
TEST_F(Build, ImageWithEmptySourceRectangleIsNotBuilt)
{
    auto flat = std::make_shared<c2::Image>();
    flat->right = flat->left; // no width
    auto thin = std::make_shared<c2::Image>();
    thin->top = 10.f;
    thin->bottom = 10.5f; // height truncates to 0
    canvas.gui.addObj(object("flat", flat));
    canvas.gui.addObj(object("thin", thin));
    canvas.gui.addObj(object("after", circleMesh(3)));

    // One step runs first, so that a loading line written once does not count against the silent
    // step checked next.
    quietUpdate();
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
    // The image's alpha runs from 0 to 255 and the colour's from 0 to 1. The byte is their
    // product, cut to an integer: 255 x 0.5 = 127.5 gives 127, and 300 x 1 wraps to 300 - 256 =
    // 44. If either is 0 the sprite is fully transparent, yet it is still built.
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
        // The image's alpha must touch the alpha byte alone. Red, green and blue follow the usual
        // conversion of 1, 0.5 and 0 to 255, 127 and 0.
        EXPECT_EQ(canvas.sprites[0].getColor(), sf::Color(255, 127, 0, static_cast<sf::Uint8>(c.expected)));
    }
}

// The origin expected for one align value. It is stated relative to the drawable's bounds, so the
// same table serves texts, sprites and circles.
struct AlignCase {
    int align;
    float fromWidth; // origin x = left + fromWidth x width; negative: x stays 0
    bool top;        // origin y = top of the bounds, else 0
};

void PrintTo(const AlignCase& c, std::ostream* os)
{
    *os << "align " << c.align;
}

// The three tests below build one kind each and hand its origin and local bounds to expectOrigin,
// which applies the rule of the current parameter.
class OriginFromAlign : public Build, public testing::WithParamInterface<AlignCase> {
protected:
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
    // Local bounds take no account of the origin, position or scale, so they can be read after the
    // build has set the origin and still show what it was computed from.
    const sf::FloatRect bounds = canvas.texts[0].getLocalBounds();
    // Glyph bounds start off the text's own corner, which tells the rules apart.
    ASSERT_GT(bounds.left, 0.f);
    ASSERT_GT(bounds.top, 0.f);
    expectOrigin(canvas.texts[0].getOrigin(), bounds);
}

TEST_P(OriginFromAlign, SpriteUsesUnscaledSourceRectangle)
{
    // The drawn size of 300 x 120 differs from the source area of 348 x 145 set below. SFML
    // applies the origin before the scale, so it must be given in source pixels: align 1 needs x =
    // 174, whereas half the drawn width, 150, would put the sprite off centre.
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
    // The 30 points are 12 degrees apart and start at the top, so none lies exactly at the left or
    // right. The width is 20 x cos 6°, about 19.89, and the left edge is at about 0.055. Using the
    // radius for the bounds would miss by that much at align 2.
    ASSERT_LT(bounds.width, 20.f);
    expectOrigin(canvas.circles[0].getOrigin(), bounds);
}

// Align 0, 1 and 2 put the origin at x = 0, the middle and the right edge, with y at the top of
// the bounds. Align 0 means 0 and not bounds.left, which for a text is a different place. Values
// outside that range, here 3 and -1, leave the origin at (0, 0).
INSTANTIATE_TEST_SUITE_P(Aligns, OriginFromAlign,
    testing::Values(AlignCase{0, -1, true}, AlignCase{1, 0.5f, true}, AlignCase{2, 1, true}, AlignCase{3, -1, false},
        AlignCase{-1, -1, false}),
    [](const testing::TestParamInfo<AlignCase>& info) {
        // Test names may hold only letters, digits and underscores, so -1 is spelled out instead
        // of being printed with its sign.
        return info.param.align < 0 ? std::string("minus1") : "align" + std::to_string(info.param.align);
    });

// ----------------------------------------------------------------- caches

TEST_F(Build, TwoImagesOfOnePathShareOneTextureLoadedOnce)
{
    // A newly written file has a path that is not cached yet, so the loading lines are certain to
    // appear once in the first step.
    ScratchDir dir;
    const std::string path = dir.image("blue.png", 8, 8, sf::Color::Blue);
    canvas.gui.addObj(object("a", imageMesh(path, 10, 10)));
    canvas.gui.addObj(object("b", imageMesh(path, 20, 20)));

    // Two images name the path, but the pair of lines appears once: the second image already finds
    // the entry made for the first one within the same step.
    EXPECT_EQ(written([&] { canvas.update(); }),
        (Written{"loading texture " + path + ".\nTexture loaded successfully!\n", ""}));
    EXPECT_EQ(written([&] {
        canvas.update();
        canvas.loadTexture(path);
    }),
        nothing);

    ASSERT_EQ(canvas.textures.size(), 1u);
    ASSERT_EQ(canvas.sprites.size(), 2u);
    EXPECT_EQ(canvas.sprites[0].getTexture(), &canvas.textures[0].texture);
    EXPECT_EQ(canvas.sprites[1].getTexture(), &canvas.textures[0].texture);
}

TEST_F(Build, PreloadedTextureIsUsedWithoutMessages)
{
    ScratchDir dir;
    const std::string path = dir.image("logo.png", 16, 8, sf::Color::Green);
    // The explicit loader writes the same two lines as a load during a build step and fills the
    // same cache, which is why the update below has nothing left to load or report.
    EXPECT_EQ(written([&] { canvas.loadTexture(path); }),
        (Written{"loading texture " + path + ".\nTexture loaded successfully!\n", ""}));
    ASSERT_NE(textureEntry(canvas, path), nullptr);
    EXPECT_EQ(textureEntry(canvas, path)->texture.getSize(), sf::Vector2u(16, 8));

    canvas.gui.addObj(object("logo", imageMesh(path, 16, 8)));
    EXPECT_EQ(written([&] { canvas.update(); }), nothing);
    ASSERT_EQ(canvas.sprites.size(), 1u);
    EXPECT_EQ(canvas.sprites[0].getTexture(), &textureEntry(canvas, path)->texture);
}

// A texture that fails to load leaves no entry behind, so the next call or step starts from
// nothing: it tries the file again and reports again. A file that turns up later can therefore
// still be picked up.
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
        // The failure costs only the image that needed the texture. The object registered after it
        // is built in the same step.
        EXPECT_EQ(canvas.circles.size(), 1u);
        EXPECT_TRUE(canvas.textures.empty());
    }
}

TEST_F(Build, LoadFontOfMissingFileKeepsItsEntry)
{
    EXPECT_EQ(written([&] { canvas.loadFont(missingFont); }), (Written{"loading " + missingFont + ".\n", "ERROR\n"}));
    // Both paths are listed by now, arial from before the test and missingFont from the failed
    // call, so neither call opens a file or writes a line. Unlike a texture, a font that failed in
    // loadFont is not tried again.
    EXPECT_EQ(written([&] {
        canvas.loadFont(missingFont);
        canvas.loadFont(arial);
    }),
        nothing);
    EXPECT_EQ(fontEntries(missingFont), 1);
    // The list is a static member, so it is shared between canvases and not tied to this one. The
    // two entries are arial and the failed path.
    EXPECT_EQ(Canvas::fonts.size(), 2u);
    EXPECT_EQ(Canvas::fonts.front().path, arial) << "entries stay in loading order";

    // A text naming that path is built on the unusable entry, quietly.
    canvas.gui.addObj(object("t", textMesh("text", 20, missingFont)));
    EXPECT_EQ(written([&] { canvas.update(); }), nothing);
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0].getFont(), &fontEntry(missingFont)->font);
}

TEST_F(Build, LoadFontOfGoodFileListsItOnce)
{
    EXPECT_EQ(written([&] { canvas.loadFont(ostrich); }), (Written{"loading " + ostrich + ".\n", ""}));
    ASSERT_NE(fontEntry(ostrich), nullptr);
    // A family name can only come from a file that was really read, so this tells a loaded font
    // from an entry that is listed but unusable.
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

// Here the build step is the first to meet the path. Its own loading does not list a font that
// failed, so the text is dropped and the load is tried and reported again at each step, while the
// other text is built as usual.
TEST_F(Build, TextWithUnknownMissingFontIsAbsentAndReportedEveryStep)
{
    canvas.gui.addObj(object("broken", textMesh("lost", 20, missingFont)));
    canvas.gui.addObj(object("fine", textMesh("kept", 20)));
    // The size is noted before the first step, so that an entry left behind by a failed load would
    // show up as a difference.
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
    // The formerly missing text counts now, because its path has an entry, even though the font in
    // it holds no glyphs.
    EXPECT_EQ(canvas.texts.size(), 2u);
}

TEST_F(Build, FontLoadedByBuildStepIsListedOnce)
{
    canvas.gui.addObj(object("t", textMesh("TITLE", 40, ostrich)));
    // The build step words its message "loading font ..." and loadFont just "loading ...", so the
    // text shows which of the two did the work. Both look in the same list, so after either has
    // succeeded the other stays silent.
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
    void SetUp() override
    {
        // A failed assertion here ends SetUp before the working directory or the folder list is
        // changed, and GoogleTest then skips the test body.
        ASSERT_FALSE(work.path.empty());
        std::filesystem::current_path(work.path);
        // Assigning the whole list, rather than adding to it, keeps folders configured elsewhere
        // from supplying the fonts.
        DataFolders::list() = {BRASSLARK_SOURCE_DIR};
    }
    // The working directory and the folder list belong to the whole process, so both go back
    // before the next test. TearDown runs before the members are destroyed, so the scratch folder
    // is no longer the working directory when its object goes away.
    void TearDown() override
    {
        std::filesystem::current_path(previous);
        DataFolders::list() = savedFolders;
    }

    // Names the face that was really loaded for a path. The path alone cannot tell which of two
    // files was read, and a missing entry gives a readable text instead of a null dereference.
    std::string family(const std::string& path) const
    {
        const Font* font = fontEntry(path);
        return font ? font->font.getInfo().family : "(no entry)";
    }

    // Member initialisers run before SetUp, so this and the saved list below hold the state from
    // before the test's changes.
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
    EXPECT_EQ(family(arial), "Liberation Sans");

    canvas.gui.addObj(object("title", textMesh("TITLE", 40, ostrich)));
    canvas.gui.addObj(object("hint", textMesh("hint", 20)));
    // Only one line is expected for two texts: the hint uses arial, which the call above has
    // already listed. The entry keeps the relative path as its key, although the file was found in
    // the data folder.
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
    // The copy puts one font's file under the other's path, so the two candidates for that path
    // have different families: "Bebas Neue" from the working directory and "Liberation Sans" from
    // the data folder. The family then proves which place was searched first.
    std::filesystem::copy_file(std::string(BRASSLARK_SOURCE_DIR) + "/" + ostrich, work.path + "/" + arial);
    written([&] { canvas.loadFont(arial); });
    EXPECT_EQ(family(arial), "Bebas Neue");
}

TEST_F(FontsFromDataFolder, WithoutTheFolderTheFontsAreMissingAsBefore)
{
    // With the list empty only the working directory is left, and it holds no fonts folder here,
    // so both loaders must fail, each with its own message.
    DataFolders::list().clear();
    EXPECT_EQ(written([&] { canvas.loadFont(arial); }), (Written{"loading " + arial + ".\n", "ERROR\n"}));
    canvas.gui.addObj(object("title", textMesh("TITLE", 40, ostrich)));
    EXPECT_EQ(written([&] { canvas.update(); }),
        (Written{"loading font " + ostrich + ".\n", "ERROR: Failed to load font " + ostrich + "\n"}));
    // The explicit loader failed on arial, and the title needs the other font, which the build
    // step could not load either. A failure inside the step leaves the text out, so nothing is
    // built.
    EXPECT_TRUE(canvas.texts.empty());
}

} // namespace
} // namespace canvas2d_fixture
