/// \file
/// 2D layer: named objects placed in fractions of the window, rebuilt into
/// SFML drawables once per step and drawn on every frame.
#pragma once

#include "datafolders.h"

#include <SFML/Graphics.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

/// The 2D layer's records: objects, their meshes (text, circle, image),
/// placement and colour, and the registry the 2D canvas draws from.
namespace Collections2d {

/// Placement of a 2D object. Only position x/y, rotation z and align are read.
struct Transform {
    /// Three floats, 0 by default.
    struct Vec3 {
        float x = 0;  ///< first component
        float y = 0;  ///< second component
        float z = 0;  ///< third component
    };
    Vec3 position;                 ///< fractions of the window: 0 = left/top, 1 = right/bottom
    Vec3 rotation;                 ///< z is the on-screen angle in degrees, clockwise
    Vec3 scale{1, 1, 1};           ///< carried, not applied by the canvas
    Vec3 reserved;                 ///< carried, read by nothing
    int32_t align = 0;             ///< 0 left, 1 centre, 2 right, other: origin left at (0, 0)
};

/// Colour of a 2D object, normalised 0..1 per channel.
struct Texture {
    /// Red, green, blue and alpha, 0..1; opaque white by default.
    struct Color {
        float r = 1;  ///< red
        float g = 1;  ///< green
        float b = 1;  ///< blue
        float a = 1;  ///< alpha (opacity)
    };
    Color color;                   ///< what the object is drawn in; written to fade it
    std::string path;              ///< carried, not read by the canvas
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
    int32_t reserved = 0;          ///< read by nothing
    std::string path = "assets/check_uv_map.png";  ///< image file, loaded once and cached by path
    float width = 100;             ///< drawn width, pixels
    float height = 100;            ///< drawn height, pixels
    float alpha = 255;             ///< 0..255, combined with color.a
};

/// A named 2D object. Copies share one mesh, so a change made through the
/// registered copy is seen by every holder.
struct Object {
    std::string name = "object";   ///< lookup key for Gui::get(); need not be unique
    std::shared_ptr<Mesh> mesh;    ///< Text, Circle or Image; without one the object is not drawn
    Transform transform;           ///< where it goes
    Texture texture;               ///< its colour
};

/// The registry of 2D objects, in insertion (= drawing) order.
struct Gui {
    std::vector<Object> objects;   ///< the registered objects, by value

    /// Appends a copy of the object; names need not be unique.
    void addObj(Object object);
    /// First object named `name`; on a miss, prints "err Obj <name> not found"
    /// and returns the shared, never-drawn invalidObject.
    Object& get(const std::string& name);
    /// Removes every object (meshes live on with their other holders).
    void deleteAll();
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

    /// Rebuilds texts, circles and sprites from the registry.
    void update();
    /// Caches the font at `path` (an engine font missing from the working
    /// directory is read from its data folder, see DataFolders); always
    /// appends an entry, keyed by `path`, even if loading fails.
    void loadFont(const std::string& path);
    /// Caches the image at `path` as a texture (read from a data folder when
    /// the working directory has none, see DataFolders); appends only on
    /// success.
    void loadTexture(const std::string& path);

    /// Per-frame entry: the FPS text when `showFPS`, then draw().
    void apply(sf::RenderWindow& window, int width, int height, bool showFPS);
    /// Draws the last step's drawables at pixel positions of the window's current size.
    void draw(sf::RenderWindow& window);

    /// Counts one frame shown at wall time `now` and refreshes `fps` once a
    /// second has passed since `last`.
    static void countFrame(std::chrono::system_clock::time_point now);

    /// Normalised channel to 8 bits: truncate 255 x c, keep the low 8 bits.
    static sf::Uint8 toByte(float c);
    /// A normalised colour in 8-bit channels, each as toByte() gives it.
    static sf::Color toColor(const Collections2d::Texture::Color& c);

private:
    const Font* findFont(const std::string& path) const;
    const Texture2d* findTexture(const std::string& path) const;
    const Texture2d* loadTextureEntry(const std::string& path);
    void buildText(const Collections2d::Object& object, const Collections2d::Text& mesh);
    void buildCircle(const Collections2d::Object& object, const Collections2d::Circle& mesh);
    void buildImage(const Collections2d::Object& object, const Collections2d::Image& mesh);

    sf::Text fpsText;      // reused every frame: only its string changes
    int32_t fpsShown = -1; // value fpsText currently holds
};
