// The 2D layer's verbs beside its first names: the registry's add, find,
// remove, clear and textOf, hidden objects, text in one call, the colour
// shared with the 3D layer and alignment by name.
#include <brasslark/canvas2d.h>

#include <gtest/gtest.h>

#include <SFML/Graphics.hpp>

#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace c2 = Collections2d;

// Relative, like the image path below, so the tests must run from the folder that holds `fonts`
// and `assets`.
const std::string arial = "fonts/arial.ttf";

// Runs `action` and returns what it wrote to standard output and error.
template <typename Action>
std::string written(Action action)
{
    // GoogleTest allows one capture of a stream at a time, so `action` must not call this function
    // itself. The result holds all standard output first and then all errors, not in the order
    // they were written.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    action();
    std::string out = testing::internal::GetCapturedStdout();
    return out + testing::internal::GetCapturedStderr();
}

c2::Object named(const std::string& name, std::shared_ptr<c2::Mesh> mesh = nullptr, float x = 0)
{
    c2::Object object;
    object.name = name;
    // The mesh is shared, not copied: a caller that keeps its own pointer sees and changes the
    // same mesh that the registry holds.
    object.mesh = std::move(mesh);
    object.transform.position.x = x;
    return object;
}

std::shared_ptr<c2::Text> text(const std::string& string)
{
    // The font path is left at its default, so building this text relies on the default font that
    // the fixture loads.
    auto mesh = std::make_shared<c2::Text>();
    mesh->text = string;
    return mesh;
}

std::shared_ptr<c2::Circle> circle(float radius)
{
    auto mesh = std::make_shared<c2::Circle>();
    mesh->radius = radius;
    return mesh;
}

std::shared_ptr<c2::Image> image()
{
    auto mesh = std::make_shared<c2::Image>();
    mesh->path = "assets/check_uv_map.png";
    return mesh;
}

// The font list is shared by the process; each case starts from its own,
// with the default font loaded quietly.
class Canvas2d : public testing::Test {
protected:
    void SetUp() override
    {
        // `saved` is empty at this point, so the swap both puts the process's fonts aside and
        // leaves an empty list. Swapping a deque does not move its elements, so pointers to those
        // fonts stay valid.
        saved.swap(Canvas::fonts);
        written([&] { canvas.loadFont(arial); });
    }
    void TearDown() override
    {
        // The texts point to fonts of this case, which pass to `saved` in the next step and die
        // with the fixture. They are dropped first so that none outlives its font.
        canvas.texts.clear();
        saved.swap(Canvas::fonts);
    }

    void update()
    {
        written([&] { canvas.update(); });
    }

    // Declared before the canvas and therefore destroyed after it, which keeps the case's fonts
    // alive until the canvas is gone.
    std::deque<Font> saved;
    Canvas canvas;
};

std::vector<std::string> namesOf(const c2::Gui& gui)
{
    std::vector<std::string> names;
    for (const c2::Object& object : gui.objects)
        names.push_back(object.name);
    return names;
}

// --------------------------------------------------------------- registry

TEST(Registry, FindRemoveAndClearByNameQuietly)
{
    c2::Gui gui;
    // add() and addObj() are mixed on purpose of order: both must append to the same list. The x
    // values 1 to 4 tell the two objects named "a" apart later on.
    gui.add(named("a", nullptr, 1));
    gui.addObj(named("b", nullptr, 2));
    gui.add(named("a", nullptr, 3));
    gui.add(named("c", nullptr, 4));
    const c2::Gui& constGui = gui;

    struct Lookup {
        const char* name;
        const c2::Object* expected;
    };
    // The addresses are taken after the last object is added, since adding may move the objects
    // already there.
    const Lookup lookups[] = {
        {"a", &gui.objects[0]},   // the first of two
        {"b", &gui.objects[1]},
        {"c", &gui.objects[3]},
        {"A", nullptr},           // names are matched exactly
        {"", nullptr},
        {"missing", nullptr},
    };
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(lookup.name);
        // A failed expectation inside the action prints to the captured output, so it also breaks
        // the comparison with the empty string and its message shows up there.
        EXPECT_EQ(written([&] {
            EXPECT_EQ(gui.find(lookup.name), lookup.expected);
            EXPECT_EQ(constGui.find(lookup.name), lookup.expected);
        }), "") << "a lookup prints nothing, hit or miss";
    }

    // remove() takes the first of the name, keeping the order of the rest.
    EXPECT_EQ(written([&] {
        EXPECT_TRUE(gui.remove("a"));
        EXPECT_FALSE(gui.remove("missing"));
    }), "");
    // From a, b, a, c the first "a" is gone. The one left has x = 3, and once that is removed as
    // well a further remove() must report false.
    EXPECT_EQ(namesOf(gui), (std::vector<std::string>{"b", "a", "c"}));
    ASSERT_NE(gui.find("a"), nullptr);
    EXPECT_EQ(gui.find("a")->transform.position.x, 3) << "the second object of the name is found now";
    EXPECT_TRUE(gui.remove("a"));
    EXPECT_FALSE(gui.remove("a"));
    EXPECT_EQ(namesOf(gui), (std::vector<std::string>{"b", "c"}));

    // clear() empties the registry and leaves the meshes with their holders.
    auto held = text("kept");
    gui.add(named("t", held));
    gui.clear();
    EXPECT_TRUE(gui.objects.empty());
    // A count of 1 means that the registry has let go of its share and `held` is the one owner
    // left.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(gui.find("b"), nullptr);
}

TEST(Registry, TextOfGivesTheSharedTextMeshOrNull)
{
    c2::Gui gui;
    auto greeting = text("hello");
    gui.add(named("circle", circle(4)));
    gui.add(named("bare"));
    gui.add(named("greeting", greeting));
    gui.add(named("greeting", text("second")));

    std::string out = written([&] {
        // The name is resolved to its first object, and that object's mesh is then checked for
        // being a text. A missing object, a missing mesh and a mesh of another kind all give null,
        // so callers must test the result.
        EXPECT_EQ(gui.textOf("greeting"), greeting.get()) << "the first object's mesh itself";
        EXPECT_EQ(gui.textOf("circle"), nullptr) << "not a text";
        EXPECT_EQ(gui.textOf("bare"), nullptr) << "no mesh";
        EXPECT_EQ(gui.textOf("missing"), nullptr);
    });
    EXPECT_EQ(out, "");

    // The mesh is held apart from the registry: its pointer outlives growth.
    c2::Text* found = gui.textOf("greeting");
    // Enough additions to make the registry's storage grow several times. References to objects
    // may not survive that, but the mesh is a separate allocation owned through the shared
    // pointer.
    for (int i = 0; i < 200; ++i)
        gui.add(named("filler"));
    found->text = "changed";
    EXPECT_EQ(greeting->text, "changed");
    EXPECT_EQ(gui.get("greeting").mesh.get(), found);
}

// ------------------------------------------------------------ the canvas

TEST_F(Canvas2d, HiddenObjectsAreNotBuiltAndStayInTheRegistry)
{
    c2::Gui& gui = canvas.gui;
    gui.add(named("text", text("one")));
    gui.add(named("circle", circle(5)));
    gui.add(named("image", image()));
    gui.add(named("text2", text("two")));
    update();
    ASSERT_EQ(canvas.texts.size(), 2u);
    ASSERT_EQ(canvas.circles.size(), 1u);
    ASSERT_EQ(canvas.sprites.size(), 1u);

    // The object "text2" stays visible, so its text moves from index 1 to index 0 after the next
    // update. An index into `texts` is therefore not an index into the registry.
    for (const char* name : {"text", "circle", "image"})
        gui.find(name)->visible = false;
    update();
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0].getString().toAnsiString(), "two");
    EXPECT_TRUE(canvas.circles.empty());
    EXPECT_TRUE(canvas.sprites.empty());
    EXPECT_EQ(written([&] { EXPECT_FALSE(gui.get("text").visible); }), "") << "still found by name";

    // The build follows registry order, not the order in which objects were shown, so "one" comes
    // back ahead of "two".
    gui.find("text")->visible = true;
    update();
    ASSERT_EQ(canvas.texts.size(), 2u);
    EXPECT_EQ(canvas.texts[0].getString().toAnsiString(), "one") << "drawn again in its place";
}

struct AddTextCase {
    const char* what;
    v2f position;
    int size;
    c2::Align align;
    Collections3d::Color color;
};

// addText() builds exactly what registering the object by hand builds.
TEST_F(Canvas2d, AddTextBuildsWhatTheHandMadeObjectBuilds)
{
    const AddTextCase cases[] = {
        {"left, white", {0.1f, 0.2f}, 24, c2::Align::Left, {}},
        {"centred, translucent red", {0.5f, 0.5f}, 48, c2::Align::Centre, {1, 0, 0, 0.5f}},
        {"right", {0.9f, 0.75f}, 12, c2::Align::Right, {0.2f, 0.4f, 0.6f, 1}},
        {"on its origin", {0.3f, 0.6f}, 30, c2::Align::Origin, {0, 1, 0, 1}},
    };
    for (const AddTextCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A second canvas with its own registry, but the font list is static and shared. That is
        // why the two texts can be expected to hold the very same font pointer.
        Canvas byHand;
        c2::Object object = named(c.what, text("Score: 10"));
        // The object stores its mesh as the base type. The unchecked cast is valid because text()
        // has just created a c2::Text.
        std::static_pointer_cast<c2::Text>(object.mesh)->characterSize = c.size;
        object.transform.position = {c.position.x, c.position.y, 0};
        object.transform.align = static_cast<int32_t>(c.align);
        object.texture.color = c.color;
        byHand.gui.addObj(object);

        // Each round starts from an empty registry, so index 0 is the text just added.
        canvas.gui.clear();
        c2::Object& added = canvas.addText(c.what, "Score: 10", c.position, c.size, c.align, c.color);
        // The returned reference is the registered object, not a copy, so changes made through it
        // reach the next build.
        EXPECT_EQ(&added, &canvas.gui.objects.back());
        update();
        written([&] { byHand.update(); });
        ASSERT_EQ(canvas.texts.size(), 1u);
        ASSERT_EQ(byHand.texts.size(), 1u);
        const sf::Text& mine = canvas.texts[0];
        const sf::Text& theirs = byHand.texts[0];
        EXPECT_EQ(mine.getString(), theirs.getString());
        EXPECT_EQ(mine.getCharacterSize(), theirs.getCharacterSize());
        EXPECT_EQ(mine.getFont(), theirs.getFont());
        EXPECT_EQ(mine.getFillColor(), theirs.getFillColor());
        // Alignment shows up in the origin and not in the position, which is still the plain
        // fraction of the window because no frame has been drawn.
        EXPECT_EQ(mine.getOrigin(), theirs.getOrigin());
        EXPECT_EQ(mine.getPosition(), theirs.getPosition());
        byHand.texts.clear();
    }
}

TEST_F(Canvas2d, AddTextDefaultsAndChangesThroughItsName)
{
    c2::Object& added = canvas.addText("score", "0", {0.5f, 0.1f});
    EXPECT_EQ(added.name, "score");
    EXPECT_EQ(added.transform.alignment(), c2::Align::Left);
    EXPECT_EQ(canvas.gui.textOf("score")->characterSize, 24);
    EXPECT_EQ(canvas.gui.textOf("score")->fontPath, arial);
    EXPECT_TRUE(added.visible);

    // The mesh is read during the update, so a text can be changed through its name without
    // registering it again. The \"0\" given first is never built.
    canvas.gui.textOf("score")->text = "10";
    update();
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0].getString().toAnsiString(), "10");
    EXPECT_EQ(canvas.texts[0].getFillColor(), sf::Color::White);
}

// ----------------------------------------------------- colour and names

TEST(Colour, OneTypeForBothLayersAndEightBitsRoundTrip)
{
    // Checked by the compiler: were the two colours separate types, this would not build.
    static_assert(std::is_same_v<c2::Texture::Color, Collections3d::Color>);
    for (int k = 0; k < 256; ++k) {
        const auto byte = static_cast<sf::Uint8>(k);
        // The channels run differently so that mixing up red with green or alpha shows: k = 200
        // gives 200, 55, 200, 100. Going through every byte value catches a conversion that loses
        // a step to float rounding on the way back.
        const sf::Color eightBits(byte, static_cast<sf::Uint8>(255 - k), byte, static_cast<sf::Uint8>(k / 2));
        const Collections3d::Color unit = Canvas::fromColor(eightBits);
        ASSERT_EQ(Canvas::toColor(unit), eightBits) << k;
        ASSERT_GE(unit.r, 0.f);
        ASSERT_LE(unit.r, 1.f);
    }
    // The ends of the range must be exact, with 255 giving 1 and 0 giving 0, so equality is used
    // without a tolerance.
    EXPECT_EQ(Canvas::fromColor(sf::Color::White).r, 1.f);
    EXPECT_EQ(Canvas::fromColor(sf::Color::Transparent).a, 0.f);
}

TEST(Align, NamesTheNumbersTheCanvasReads)
{
    struct Case {
        int32_t number;
        c2::Align name;
    };
    // Just 0, 1 and 2 have a meaning of their own. Every other number tried, negative or large,
    // reads as Origin, so an unknown value leaves the object on its origin instead of failing.
    const Case cases[] = {
        {0, c2::Align::Left}, {1, c2::Align::Centre}, {2, c2::Align::Right},
        {3, c2::Align::Origin}, {-1, c2::Align::Origin}, {42, c2::Align::Origin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        c2::Transform transform;
        transform.align = c.number;
        EXPECT_EQ(transform.alignment(), c.name);
        c2::Transform named;
        // The way back is checked by name, not by number, because several numbers read as Origin.
        // Right is pinned to the number 2 separately below.
        named.setAlign(c.name);
        EXPECT_EQ(named.alignment(), c.name);
    }
    c2::Transform transform;
    transform.setAlign(c2::Align::Right);
    EXPECT_EQ(transform.align, 2);
}

} // namespace
