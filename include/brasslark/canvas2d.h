/// \file
/// 2D layer: named objects placed in fractions of the window, rebuilt into
/// SFML drawables once per step and drawn on every frame.
#pragma once

#include "color.h"
#include "datafolders.h"
#include "math3d.h"

#include <SFML/Graphics.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// The 2D layer's records: objects, their meshes (text, circle, image),
/// placement and colour, and the registry the 2D canvas draws from.
namespace Collections2d {

/// How a 2D object stands on its position, as Transform::align numbers it.
enum class Align {
    Left = 0,     ///< its left edge on the position
    Centre = 1,   ///< its middle on the position
    Right = 2,    ///< its right edge on the position
    Origin = 3,   ///< its own (0, 0) on the position, the top-left corner of a circle or image
};

/// Placement of a 2D object. Only position x/y, rotation z and align are read.
struct Transform {
    /// Three floats, 0 by default: the engine's v3f.
    using Vec3 = v3f;
    /// Fractions of the window: 0 = left/top, 1 = right/bottom; z is
    /// carried, read by nothing.
    Vec3 position;
    /// z is the on-screen angle in degrees, clockwise; x and y are carried,
    /// read by nothing.
    Vec3 rotation;
    Vec3 scale{1, 1, 1};           ///< carried, read by nothing (not applied by the canvas)
    Vec3 reserved;                 ///< carried, read by nothing
    /// 0 left, 1 centre, 2 right, other: origin left at (0, 0) (the top edge
    /// of text is its glyphs' top either way). setAlign() and alignment()
    /// say the same with Align.
    int32_t align = 0;

    /// Sets `align` to the number of `how`.
    void setAlign(Align how) { align = static_cast<int32_t>(how); }
    /// How `align` stands the object: a number that is none of the first
    /// three is Origin.
    Align alignment() const
    {
        return align == 0 ? Align::Left : align == 1 ? Align::Centre : align == 2 ? Align::Right : Align::Origin;
    }
};

/// Colour of a 2D object, normalised 0..1 per channel.
struct Texture {
    /// Red, green, blue and alpha, 0..1; opaque white by default: the
    /// engine's one colour type, the same as the 3D layer's.
    using Color = Collections3d::Color;
    Color color;                   ///< what the object is drawn in; written to fade it
    std::string path;              ///< carried, read by nothing
};

/// Base of the mesh kinds; an object whose mesh is a bare Mesh is never drawn.
struct Mesh {
    virtual ~Mesh() = default;
};

/// A line of UTF-8 text.
struct Text : Mesh {
    std::string text = "Sample";   ///< the text, UTF-8
    int32_t characterSize = 24;    ///< pixels
    /// Font file, loaded once and cached by path; the engine's own fonts
    /// ("fonts/NAME") are taken from its data folder when the working
    /// directory has none, as every file is (see DataFolders).
    std::string fontPath = "fonts/arial.ttf";
};

/// A filled circle.
struct Circle : Mesh {
    float radius = 0;              ///< pixels
};

/// A rectangle cut out of an image file, drawn at width x height pixels.
struct Image : Mesh {
    float left = 0;                ///< source rectangle's left edge, image pixels
    float top = 0;                 ///< source rectangle's top edge, image pixels
    float right = 1024;            ///< source rectangle's right edge, image pixels
    float bottom = 1024;           ///< source rectangle's bottom edge, image pixels
    int32_t reserved = 0;          ///< carried, read by nothing
    std::string path = "assets/check_uv_map.png";  ///< image file, loaded once and cached by path
    float width = 100;             ///< drawn width, pixels
    float height = 100;            ///< drawn height, pixels
    /// Opacity in 8-bit steps, 0..255, combined with color.a (which is 0..1
    /// like every other colour).
    float alpha = 255;
};

/// A named 2D object. Copies share one mesh, so a change made through the
/// registered copy is seen by every holder.
struct Object {
    std::string name = "object";   ///< lookup key for Gui::get() and Gui::find(); need not be unique
    std::shared_ptr<Mesh> mesh;    ///< Text, Circle or Image; without one the object is not drawn
    Transform transform;           ///< where it goes
    Texture texture;               ///< its colour
    /// Drawn at all: a hidden object (false) stays in the registry, found by
    /// name as before, and is drawn again once shown.
    bool visible = true;
};

/// The registry of 2D objects, in insertion (= drawing) order. Its verbs
/// are the 3D scene's: add(), find(), remove(), clear().
struct Gui {
    std::vector<Object> objects;   ///< the registered objects, by value

    /// Appends a copy of the object; names need not be unique.
    void addObj(Object object);
    /// First object named `name`; on a miss, prints "err Obj <name> not found"
    /// and returns the shared, never-drawn invalidObject.
    Object& get(const std::string& name);
    /// Removes every object (meshes live on with their other holders).
    void deleteAll();

    /// Appends a copy of the object, as addObj().
    void add(Object object) { addObj(std::move(object)); }
    /// The first object named `name`, or null; prints nothing. The pointer
    /// is into `objects`: adding or removing an object may move the others,
    /// so find it again after that rather than keep it.
    Object* find(const std::string& name);
    /// The first object named `name`, or null; prints nothing.
    const Object* find(const std::string& name) const;
    /// Removes the first object named `name`; false (and nothing printed)
    /// when there is none. The objects after it move down one place.
    bool remove(const std::string& name);
    /// Removes every object, as deleteAll().
    void clear() { deleteAll(); }
    /// The text of the first object named `name`, to read or change (its
    /// string, size, font); null, printing nothing, when there is no such
    /// object or it shows no text. The text is the object's shared mesh, so
    /// the pointer stays good while the registry grows, as long as the
    /// object (or another holder of the mesh) keeps it.
    Text* textOf(const std::string& name);
};

} // namespace Collections2d

/// A font cache entry.
struct Font {
    std::string path;              ///< the file, the cache key
    sf::Font font;                 ///< the loaded font (empty if loading failed)
};

/// A 2D texture cache entry.
struct Texture2d {
    std::string path;              ///< the file, the cache key
    sf::Texture texture;           ///< the loaded image
};

/// `v` as SFML's float vector, for the SFML calls that take one.
inline sf::Vector2f toSfml(v2f v) { return {v.x, v.y}; }
/// SFML's float vector as a v2f.
inline v2f toV2f(sf::Vector2f v) { return {v.x, v.y}; }
/// SFML's int vector (a mouse position in pixels, say) as a v2f.
inline v2f toV2f(sf::Vector2i v) { return {static_cast<float>(v.x), static_cast<float>(v.y)}; }

/// The 2D canvas: registry, per-step drawables and the resource caches.
class Canvas {
public:
    Collections2d::Gui gui;                 ///< the objects to draw; scenes register theirs here
    std::vector<sf::Text> texts;            ///< built by update() from the text objects
    std::vector<sf::CircleShape> circles;   ///< built by update() from the circle objects
    std::vector<sf::Sprite> sprites;        ///< built by update() from the image objects
    /// Texture cache. A deque never moves its entries when it grows, so
    /// sprites built earlier in a step stay valid.
    std::deque<Texture2d> textures;

    /// Font cache shared by every canvas; entries never move (deque).
    static std::deque<Font> fonts;
    /// FPS counter state.
    static int32_t totalFrames;                           ///< frames counted since `last`
    static std::chrono::system_clock::time_point last;    ///< when the count started
    static int32_t fps;                                   ///< the rate shown
    /// When set, the time the counter counts frames at instead of the wall
    /// clock, and a frame at the same time as the one before is not counted
    /// again. The engine sets it to the step clock while a replay or a
    /// script runs, so that the counter shows the same number every time.
    static std::optional<std::chrono::system_clock::time_point> frameClock;

    /// Rebuilds texts, circles and sprites from the registry, leaving out
    /// hidden objects.
    void update();

    /// Registers a line of text in one call: an object named `name` showing
    /// `text` (UTF-8) at `size` pixels in the default font, placed at
    /// `position` in fractions of the window (as Transform::position; (0.5,
    /// 0.5) is the middle), standing on it as `align` says, in `color`.
    /// Returns the registered object, to change further. The reference is
    /// into `gui.objects`, so it is good only until the registry next gains
    /// or loses an object; later, reach the object with gui.find(name) and
    /// its text with gui.textOf(name).
    Collections2d::Object& addText(const std::string& name, const std::string& text, v2f position, int size = 24,
        Collections2d::Align align = Collections2d::Align::Left, Collections3d::Color color = {});
    /// Caches the font at `path` (an engine font missing from the working
    /// directory is read from its data folder, see DataFolders); always
    /// appends an entry, keyed by `path`, even if loading fails.
    void loadFont(const std::string& path);
    /// Caches the image at `path` as a texture (read from a data folder when
    /// the working directory has none, see DataFolders); appends only on
    /// success. Headless the image is cached apart, `textures` left as it is.
    void loadTexture(const std::string& path);

    /// Per-frame entry: the FPS text when `showFPS`, then draw().
    void apply(sf::RenderWindow& window, int width, int height, bool showFPS);
    /// Draws the last step's drawables at pixel positions of the window's current size.
    void draw(sf::RenderWindow& window);
    /// The same frame without SFML's render target, for headless mode
    /// (Engine::headless): the FPS text when `showFPS`, then the drawables,
    /// drawn with the engine's own GL into the current context of `width` x
    /// `height` pixels, with the pixels SFML gives. Headless, update() builds
    /// the drawables with no SFML texture or font page (textures then stays
    /// empty: images are cached apart).
    void apply(int width, int height, bool showFPS);

    /// Counts one frame shown at wall time `now` and refreshes `fps` once a
    /// second has passed since `last`.
    static void countFrame(std::chrono::system_clock::time_point now);

    /// Normalised channel to 8 bits: truncate 255 x c, keep the low 8 bits.
    static sf::Uint8 toByte(float c);
    /// A normalised colour in 8-bit channels, each as toByte() gives it.
    static sf::Color toColor(const Collections2d::Texture::Color& c);
    /// An 8-bit colour (SFML's, 0..255 per channel) normalised to 0..1 per
    /// channel: each channel divided by 255, so that toColor() gives the
    /// same colour back.
    static Collections3d::Color fromColor(sf::Color c);

private:
    const Font* findFont(const std::string& path) const;
    const Texture2d* findTexture(const std::string& path) const;
    const Texture2d* loadTextureEntry(const std::string& path);
    void buildText(const Collections2d::Object& object, const Collections2d::Text& mesh);
    void buildCircle(const Collections2d::Object& object, const Collections2d::Circle& mesh);
    void buildImage(const Collections2d::Object& object, const Collections2d::Image& mesh);

    sf::Text fpsText;      // reused every frame: only its string changes
    int32_t fpsShown = -1; // value fpsText currently holds
    // What headless drawing keeps beside the SFML drawables: their glyphs and
    // images. Shared by copies of the canvas, like the fonts.
    std::shared_ptr<struct FlatCanvas> flat_;
    FlatCanvas& flat();
};
