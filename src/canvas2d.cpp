#include <brasslark/canvas2d.h>
#include <brasslark/engine.h>

#include "messages.h"
#include "render/flat_drawing.h"
#include "render/glyph_pages.h"

#include <cmath>
#include <map>

namespace Collections2d {

void Gui::addObj(Object object)
{
    objects.push_back(std::move(object));
}

Object& Gui::get(const std::string& name)
{
    for (Object& object : objects)
        if (object.name == name)
            return object;
    // One fallback for every registry; writes to it are kept but never drawn.
    static Object invalidObject;
    messages::say(messages::objectNotFound, name);
    return invalidObject;
}

void Gui::deleteAll()
{
    objects.clear();
}

const Object* Gui::find(const std::string& name) const
{
    for (const Object& object : objects)
        if (object.name == name)
            return &object;
    return nullptr;
}

Object* Gui::find(const std::string& name)
{
    return const_cast<Object*>(static_cast<const Gui*>(this)->find(name));
}

bool Gui::remove(const std::string& name)
{
    for (auto it = objects.begin(); it != objects.end(); ++it)
        if (it->name == name) {
            objects.erase(it);
            return true;
        }
    return false;
}

Text* Gui::textOf(const std::string& name)
{
    Object* object = find(name);
    return object ? dynamic_cast<Text*>(object->mesh.get()) : nullptr;
}

} // namespace Collections2d

std::deque<Font> Canvas::fonts;
int32_t Canvas::totalFrames = 0;
std::chrono::system_clock::time_point Canvas::last = std::chrono::system_clock::now();
std::optional<std::chrono::system_clock::time_point> Canvas::frameClock;

namespace {
// The clock time of the last frame counted on a given clock.
std::optional<std::chrono::system_clock::time_point> lastCounted;
} // namespace
int32_t Canvas::fps = 0;

namespace {

// Truncates toward zero and keeps the low 8 bits. Values too large for a
// 64-bit integer (and NaN) have no meaningful low bits; they give 0 rather
// than undefined behaviour.
sf::Uint8 lowByte(float v)
{
    if (!(std::fabs(v) < 9.0e18f))
        return 0;
    return static_cast<sf::Uint8>(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

// Truncation to int that saturates instead of overflowing.
int truncToInt(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0f)
        return 2147483647;
    if (v <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

template <typename Drawable>
void setOriginFromAlign(Drawable& drawable, int align)
{
    const sf::FloatRect bounds = drawable.getLocalBounds();
    switch (align) {
    case 0: drawable.setOrigin(0.f, bounds.top); break;
    case 1: drawable.setOrigin(bounds.left + bounds.width / 2.f, bounds.top); break;
    case 2: drawable.setOrigin(bounds.left + bounds.width, bounds.top); break;
    default: break;
    }
}

// Angle, origin and the relative position, the same for every kind. The
// position stays a fraction of the window until draw() turns it into pixels.
template <typename Drawable>
void place(Drawable& drawable, const Collections2d::Transform& transform)
{
    drawable.setRotation(transform.rotation.z);
    setOriginFromAlign(drawable, transform.align);
    drawable.setPosition(transform.position.x, transform.position.y);
}

// The origin an alignment gives, from the drawable's local bounds.
sf::Vector2f alignedOrigin(const sf::FloatRect& bounds, int align, sf::Vector2f origin)
{
    switch (align) {
    case 0: return {0.f, bounds.top};
    case 1: return {bounds.left + bounds.width / 2.f, bounds.top};
    case 2: return {bounds.left + bounds.width, bounds.top};
    default: return origin;
    }
}

// Fonts for headless text, by path, shared like Canvas::fonts. Null where
// FreeType cannot read the file.
std::map<std::string, std::unique_ptr<glyph_pages::Font>>& glyphFonts()
{
    static std::map<std::string, std::unique_ptr<glyph_pages::Font>> fonts;
    return fonts;
}

glyph_pages::Font* glyphFont(const std::string& path)
{
    auto& fonts = glyphFonts();
    auto found = fonts.find(path);
    if (found == fonts.end()) {
        auto font = std::make_unique<glyph_pages::Font>();
        if (!font->load(DataFolders::locate(path)))
            font.reset();
        found = fonts.emplace(path, std::move(font)).first;
    }
    return found->second.get();
}

} // namespace

// Headless drawing's side of the canvas: what SFML's fonts and textures
// hold in a window, kept beside the drawables update() builds.
struct FlatCanvas {
    struct Image {
        std::string path;
        flat_drawing::Texture texture;
    };
    struct Text {
        glyph_pages::Font* font;
        glyph_pages::Layout layout;
    };
    ~FlatCanvas()
    {
        for (Image& image : images)
            flat_drawing::destroy(image.texture);
    }
    std::deque<Image> images;            // by path, as Canvas::textures
    std::vector<Text> texts;             // one for each of Canvas::texts
    std::vector<const Image*> sprites;   // one for each of Canvas::sprites
    glyph_pages::Layout fps;
    std::string fpsFont;
    int32_t fpsShown = -1;

    // The image at `path`, loaded on first use with the window path's lines.
    const Image* image(const std::string& path)
    {
        for (const Image& image : images)
            if (image.path == path)
                return &image;
        messages::say(messages::loadingTexture, path);
        sf::Image pixels;
        if (!pixels.loadFromFile(DataFolders::locate(path))) {
            messages::say(messages::textureFailed, path);
            return nullptr;
        }
        images.push_back(Image{path, flat_drawing::create(pixels.getSize().x, pixels.getSize().y, pixels.getPixelsPtr(), false)});
        messages::say(messages::textureLoaded);
        return &images.back();
    }
};

FlatCanvas& Canvas::flat()
{
    if (!flat_)
        flat_ = std::make_shared<FlatCanvas>();
    return *flat_;
}

sf::Uint8 Canvas::toByte(float c)
{
    return lowByte(255.f * c);
}

sf::Color Canvas::toColor(const Collections2d::Texture::Color& c)
{
    return sf::Color(toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a));
}

Collections3d::Color Canvas::fromColor(sf::Color c)
{
    const auto unit = [](sf::Uint8 byte) { return static_cast<float>(byte) / 255.f; };
    return {unit(c.r), unit(c.g), unit(c.b), unit(c.a)};
}

Collections2d::Object& Canvas::addText(const std::string& name, const std::string& text, v2f position, int size,
    Collections2d::Align align, Collections3d::Color color)
{
    auto mesh = std::make_shared<Collections2d::Text>();
    mesh->text = text;
    mesh->characterSize = size;
    Collections2d::Object object;
    object.name = name;
    object.mesh = std::move(mesh);
    object.transform.position = {position.x, position.y, 0.f};
    object.transform.setAlign(align);
    object.texture.color = color;
    gui.add(std::move(object));
    return gui.objects.back();
}

const Font* Canvas::findFont(const std::string& path) const
{
    for (const Font& font : fonts)
        if (font.path == path)
            return &font;
    return nullptr;
}

const Texture2d* Canvas::findTexture(const std::string& path) const
{
    for (const Texture2d& texture : textures)
        if (texture.path == path)
            return &texture;
    return nullptr;
}

void Canvas::loadFont(const std::string& path)
{
    if (findFont(path))
        return;
    messages::say(messages::loadingFont, path);
    fonts.emplace_back();
    fonts.back().path = path;
    // The entry stays even when loading fails: the FPS overlay needs a first
    // entry, and a path that failed here is not retried.
    if (!fonts.back().font.loadFromFile(DataFolders::locate(path)))
        messages::say(messages::fontFailed);
}

const Texture2d* Canvas::loadTextureEntry(const std::string& path)
{
    if (const Texture2d* cached = findTexture(path))
        return cached;
    messages::say(messages::loadingTexture, path);
    // Loaded in place: an sf::Texture copy would duplicate the pixels on the GPU.
    textures.emplace_back();
    if (!textures.back().texture.loadFromFile(DataFolders::locate(path))) {
        textures.pop_back();
        messages::say(messages::textureFailed, path);
        return nullptr;
    }
    textures.back().path = path;
    messages::say(messages::textureLoaded);
    return &textures.back();
}

void Canvas::loadTexture(const std::string& path)
{
    // Headless an SFML texture would need a window system: the image goes
    // to the canvas's own cache, which headless drawing reads.
    if (Engine::headless)
        flat().image(path);
    else
        loadTextureEntry(path);
}

void Canvas::update()
{
    texts.clear();
    circles.clear();
    sprites.clear();
    if (flat_) {
        flat_->texts.clear();
        flat_->sprites.clear();
    }
    for (const Collections2d::Object& object : gui.objects) {
        const Collections2d::Mesh* mesh = object.mesh.get();
        if (!mesh || !object.visible)
            continue;
        if (auto text = dynamic_cast<const Collections2d::Text*>(mesh))
            buildText(object, *text);
        else if (auto circle = dynamic_cast<const Collections2d::Circle*>(mesh))
            buildCircle(object, *circle);
        else if (auto image = dynamic_cast<const Collections2d::Image*>(mesh))
            buildImage(object, *image);
    }
}

void Canvas::buildText(const Collections2d::Object& object, const Collections2d::Text& mesh)
{
    const Font* font = findFont(mesh.fontPath);
    if (!font) {
        // Lazy load: appended only on success, so a missing file is retried
        // (and reported) on every step.
        messages::say(messages::loadingTextFont, mesh.fontPath);
        fonts.emplace_back();
        if (!fonts.back().font.loadFromFile(DataFolders::locate(mesh.fontPath))) {
            fonts.pop_back();
            messages::say(messages::textFontFailed, mesh.fontPath);
            return;
        }
        fonts.back().path = mesh.fontPath;
        font = &fonts.back();
    }
    sf::Text text;
    const sf::String string = sf::String::fromUtf8(mesh.text.begin(), mesh.text.end());
    const unsigned int size = static_cast<unsigned int>(mesh.characterSize);
    if (Engine::headless) {
        // No font page may be made through SFML: the text keeps its place
        // and the glyphs are laid out apart, in the order SFML loads them.
        glyph_pages::Font* glyphs = glyphFont(mesh.fontPath);
        if (!glyphs)
            return;
        text.setString(string);
        text.setCharacterSize(size);
        text.setFillColor(toColor(object.texture.color));
        glyph_pages::Layout layout = glyph_pages::layOut(*glyphs, string, size, toColor(object.texture.color));
        text.setRotation(object.transform.rotation.z);
        text.setOrigin(alignedOrigin(layout.bounds, object.transform.align, text.getOrigin()));
        text.setPosition(object.transform.position.x, object.transform.position.y);
        flat().texts.push_back(FlatCanvas::Text{glyphs, std::move(layout)});
        texts.push_back(std::move(text));
        return;
    }
    text.setFont(font->font);
    text.setString(string);
    text.setCharacterSize(size);
    text.setFillColor(toColor(object.texture.color));
    place(text, object.transform);
    texts.push_back(std::move(text));
}

void Canvas::buildCircle(const Collections2d::Object& object, const Collections2d::Circle& mesh)
{
    sf::CircleShape circle(mesh.radius, 30);
    circle.setFillColor(toColor(object.texture.color));
    place(circle, object.transform);
    circles.push_back(std::move(circle));
}

void Canvas::buildImage(const Collections2d::Object& object, const Collections2d::Image& mesh)
{
    const int rectWidth = truncToInt(mesh.right - mesh.left);
    const int rectHeight = truncToInt(mesh.bottom - mesh.top);
    // An empty source rectangle would need an infinite scale: nothing to draw.
    if (rectWidth == 0 || rectHeight == 0)
        return;
    const FlatCanvas::Image* image = nullptr;
    const Texture2d* texture = nullptr;
    if (Engine::headless)
        image = flat().image(mesh.path);
    else
        texture = loadTextureEntry(mesh.path);
    if (!texture && !image)
        return;
    // Headless the sprite has no SFML texture: it keeps the rectangle,
    // colour and place, and the image is drawn from the canvas's own cache.
    sf::Sprite sprite;
    if (texture)
        sprite.setTexture(texture->texture);
    sprite.setTextureRect(sf::IntRect(truncToInt(mesh.left), truncToInt(mesh.top), rectWidth, rectHeight));
    sprite.setScale(mesh.width / static_cast<float>(rectWidth), mesh.height / static_cast<float>(rectHeight));
    sf::Color color = toColor(object.texture.color);
    color.a = lowByte(mesh.alpha * static_cast<float>(color.a) / 255.f);
    sprite.setColor(color);
    place(sprite, object.transform);
    sprites.push_back(std::move(sprite));
    if (image)
        flat().sprites.push_back(image);
}

void Canvas::countFrame(std::chrono::system_clock::time_point now)
{
    ++totalFrames;
    const double elapsed = std::chrono::duration<double>(now - last).count();
    if (elapsed >= 1.0) {
        const double rate = static_cast<double>(totalFrames) / elapsed;
        fps = rate < 2147483647.0 ? static_cast<int32_t>(rate) : 2147483647;
        totalFrames = 0;
        last = now;
    }
}

void Canvas::apply(sf::RenderWindow& window, int /*width*/, int /*height*/, bool showFPS)
{
    // Draw in pixels of the window's current size: SFML's default view keeps
    // the size the window was created with and would stretch the whole layer
    // after a resize. Set on every frame: a view of the right size can still
    // be scrolled or rotated by whatever drew before.
    const sf::Vector2u size = window.getSize();
    const sf::Vector2f pixels(static_cast<float>(size.x), static_cast<float>(size.y));
    window.setView(sf::View(sf::FloatRect(0.f, 0.f, pixels.x, pixels.y)));

    if (showFPS) {
        if (!frameClock)
            countFrame(std::chrono::system_clock::now());
        else if (frameClock != lastCounted)
            countFrame(*frameClock);
        lastCounted = frameClock;
        // Without any font entry there is nothing to draw the overlay with.
        if (!fonts.empty()) {
            if (fpsText.getFont() != &fonts.front().font) {
                fpsText.setFont(fonts.front().font);
                fpsText.setCharacterSize(18);
                fpsText.setFillColor(sf::Color::Red);
            }
            if (fpsShown != fps) {
                fpsText.setString("FPS: " + std::to_string(fps));
                fpsShown = fps;
            }
            window.draw(fpsText, sf::RenderStates::Default);
        }
    }
    draw(window);
}

void Canvas::draw(sf::RenderWindow& window)
{
    const sf::Vector2u size = window.getSize();
    const float w = static_cast<float>(size.x);
    const float h = static_cast<float>(size.y);
    for (sf::Text& text : texts) {
        const sf::Vector2f relative = text.getPosition();
        const float shift = static_cast<float>(text.getCharacterSize() / 2);
        text.setPosition(w * relative.x, h * relative.y - shift);
        window.draw(text, sf::RenderStates::Default);
        text.setPosition(relative);
    }
    for (sf::CircleShape& circle : circles) {
        const sf::Vector2f relative = circle.getPosition();
        circle.setPosition(w * relative.x, h * relative.y);
        window.draw(circle, sf::RenderStates::Default);
        circle.setPosition(relative);
    }
    for (sf::Sprite& sprite : sprites) {
        const sf::Vector2f relative = sprite.getPosition();
        sprite.setPosition(w * relative.x, h * relative.y);
        window.draw(sprite, sf::RenderStates::Default);
        sprite.setPosition(relative);
    }
}

void Canvas::apply(int width, int height, bool showFPS)
{
    const unsigned int w = width > 0 ? static_cast<unsigned int>(width) : 1;
    const unsigned int h = height > 0 ? static_cast<unsigned int>(height) : 1;
    flat_drawing::setView(sf::View(sf::FloatRect(0.f, 0.f, static_cast<float>(w), static_cast<float>(h))), w, h);
    FlatCanvas& headless = flat();
    if (showFPS) {
        countFrame(std::chrono::system_clock::now());
        glyph_pages::Font* font = fonts.empty() ? nullptr : glyphFont(fonts.front().path);
        if (font) {
            if (headless.fpsShown != fps || headless.fpsFont != fonts.front().path) {
                headless.fps = glyph_pages::layOut(*font, "FPS: " + std::to_string(fps), 18, sf::Color::Red);
                headless.fpsShown = fps;
                headless.fpsFont = fonts.front().path;
            }
            flat_drawing::draw(headless.fps.vertices.data(), headless.fps.vertices.size(), sf::Triangles,
                sf::Transform::Identity, &font->texture(18));
        }
    }
    // As draw(): texts, circles, then images, each at its pixel position.
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    for (std::size_t i = 0; i < texts.size() && i < headless.texts.size(); ++i) {
        sf::Text& text = texts[i];
        const FlatCanvas::Text& glyphs = headless.texts[i];
        const sf::Vector2f relative = text.getPosition();
        const float shift = static_cast<float>(text.getCharacterSize() / 2);
        text.setPosition(fw * relative.x, fh * relative.y - shift);
        flat_drawing::draw(glyphs.layout.vertices.data(), glyphs.layout.vertices.size(), sf::Triangles,
            text.getTransform(), &glyphs.font->texture(text.getCharacterSize()));
        text.setPosition(relative);
    }
    std::vector<sf::Vertex> fan;
    for (sf::CircleShape& circle : circles) {
        const sf::Vector2f relative = circle.getPosition();
        circle.setPosition(fw * relative.x, fh * relative.y);
        // The shape's fan: its centre, its points and the first again.
        const std::size_t count = circle.getPointCount();
        const sf::FloatRect bounds = circle.getLocalBounds();
        fan.assign(count + 2, sf::Vertex(sf::Vector2f(), circle.getFillColor()));
        for (std::size_t k = 0; k < count; ++k)
            fan[k + 1].position = circle.getPoint(k);
        fan[count + 1].position = fan[1].position;
        fan[0].position = sf::Vector2f(bounds.left + bounds.width / 2, bounds.top + bounds.height / 2);
        flat_drawing::draw(fan.data(), fan.size(), sf::TriangleFan, circle.getTransform(), nullptr);
        circle.setPosition(relative);
    }
    for (std::size_t i = 0; i < sprites.size() && i < headless.sprites.size(); ++i) {
        sf::Sprite& sprite = sprites[i];
        const sf::Vector2f relative = sprite.getPosition();
        sprite.setPosition(fw * relative.x, fh * relative.y);
        const sf::IntRect rect = sprite.getTextureRect();
        const sf::FloatRect bounds = sprite.getLocalBounds();
        const float left = static_cast<float>(rect.left);
        const float right = left + static_cast<float>(rect.width);
        const float top = static_cast<float>(rect.top);
        const float bottom = top + static_cast<float>(rect.height);
        const sf::Color color = sprite.getColor();
        const sf::Vertex quad[4] = {{{0.f, 0.f}, color, {left, top}}, {{0.f, bounds.height}, color, {left, bottom}},
            {{bounds.width, 0.f}, color, {right, top}}, {{bounds.width, bounds.height}, color, {right, bottom}}};
        flat_drawing::draw(quad, 4, sf::TriangleStrip, sprite.getTransform(), &headless.sprites[i]->texture);
        sprite.setPosition(relative);
    }
}
