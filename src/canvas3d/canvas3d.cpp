#include <brasslark/canvas3d.h>
#include <brasslark/datafolders.h>

#include "canvas3d/canvas3d_internals.h"

#include "gl/fixed_function.h"
#include "gl/framebuffers.h"
#include "gl/textures.h"
#include "messages.h"
#include "render/frame_setup.h"

#include <SFML/Graphics/Image.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Cache keys of the sky's images, which are clamped at their edges so that
// faces meet without a seam; a cross's faces are cut from it, a key each.
// Billboards' and particles' images are clamped too, so that one edge does
// not bleed into the other.
constexpr int kSkyVariant = -0x5C1;
constexpr int kCrossVariant = -0x5C10;
constexpr int kSpriteVariant = -0x5B1;

} // namespace


Canvas3D::Canvas3D() : internals_(std::make_unique<Canvas3DInternals>()) {}

Canvas3D::~Canvas3D() = default;

Canvas3DInternals& canvasInternals(Canvas3D& canvas)
{
    return *canvas.internals_;
}

// ---------------------------------------------------------------------------
// GL texture cache

namespace {

// Uploads an image already flipped (row 0 at t = 0), repeating at its
// edges or clamped to them.
unsigned int uploadPixels(const sf::Image& image, bool clamp)
{
    const sf::Vector2u size = image.getSize();
    int error = 0;
    const unsigned int id = gl_textures::upload(image.getPixelsPtr(), size.x, size.y, clamp, error);
    if (error != 0)
        messages::say(messages::glTextureError, error);
    return id;
}

// Decodes, flips (row 0 becomes t = 0) and uploads an image; reports like
// loadTextureToGL. Gives the image size so the cache needs no second decode.
unsigned int uploadImage(const std::string& path, int& width, int& height, bool* opaque = nullptr)
{
    sf::Image image;
    if (!image.loadFromFile(DataFolders::locate(path))) {
        messages::say(messages::imageFailed, path.c_str());
        return 0;
    }
    image.flipVertically();
    const sf::Vector2u size = image.getSize();
    width = static_cast<int>(size.x);
    height = static_cast<int>(size.y);
    if (opaque) {
        const sf::Uint8* pixels = image.getPixelsPtr();
        const std::size_t bytes = std::size_t{size.x} * size.y * 4;
        *opaque = true;
        for (std::size_t i = 3; i < bytes && *opaque; i += 4)
            *opaque = pixels[i] == 255;
    }
    return uploadPixels(image, false);
}

} // namespace

unsigned int Canvas3D::loadTextureToGL(const std::string& path, int /*variant*/)
{
    int width = 0, height = 0;
    return uploadImage(path, width, height);
}

int Canvas3D::loadCanvasTexture(const std::string& path, int variant)
{
    for (std::size_t i = 0; i < textures.size(); ++i)
        if (textures[i].variant == variant && textures[i].path == path)
            return static_cast<int>(i);
    TextureGL entry;
    bool opaque = false;
    entry.id = uploadImage(path, entry.width, entry.height, &opaque);
    if (entry.id == 0)
        return -1;
    if (opaque)
        internals_->opaqueTextures.push_back(entry.id);
    entry.path = path;
    entry.variant = variant;
    textures.push_back(std::move(entry));
    return static_cast<int>(textures.size()) - 1;
}

void Canvas3D::applyCanvasTexture(int index)
{
    if (index >= 0 && static_cast<std::size_t>(index) < textures.size()) {
        gl_textures::bind(textures[static_cast<std::size_t>(index)].id);
    } else {
        gl_textures::disable();
        messages::say(messages::textureDisabled);
    }
}

void Canvas3D::applyObjectTexture(const Collections3d::Texture& texture)
{
    if (texture.hasTexture())
        applyCanvasTexture(loadCanvasTexture(texture.path, texture.variant));
    else
        gl_textures::disable();
}

// ---------------------------------------------------------------------------
// Frame set-up and renderer

void Canvas3D::apply(sf::RenderWindow& window, int width, int height, bool /*showFPS*/)
{
    // A minimised window can report a size of 0; keep the projection finite.
    viewWidth = width > 0 ? width : 1;
    viewHeight = height > 0 ? height : 1;
    draw(window);
}

void Canvas3D::apply(int width, int height)
{
    viewWidth = width > 0 ? width : 1;
    viewHeight = height > 0 ? height : 1;
    drawWorld();
}

void Canvas3D::draw(sf::RenderWindow& /*window*/)
{
    drawWorld();
}

void Canvas3D::drawWorld()
{
    // The world becomes the frame once; the reference stream draws all of
    // it, the retained renderer what each view's volume can see.
    Canvas3DInternals& in = *internals_;
    const bool culls = !immediateMode;
    in.builder.build(world, viewWidth > 0 ? viewWidth : 1, viewHeight > 0 ? viewHeight : 1, culls,
        culls && !fixed_function::depthClamped(), in.frame);
    Frame& frame = in.frame;
    frame.time = shaderTime;
    lookUpPrograms();
    Renderer& renderer = immediateMode ? static_cast<Renderer&>(in.immediate) : in.retained;
    stats = FrameStats{};
    in.shadowPass.draw(frame, immediateMode ? nullptr : &in.geometry);

    bool imagesLookedUp = false;
    auto drawView = [&](std::size_t v) {
        frame_setup::view(frame, v);
        // Images are looked up (and new ones uploaded) where the stream
        // always did: once the first view is set up.
        if (!imagesLookedUp) {
            lookUpImages();
            imagesLookedUp = true;
        }
        showTargets(frame.views[v]);
        in.shading.beginView(frame, frame.views[v]);
        const DrawCounts counts = renderer.draw(frame, frame.views[v]);
        stats.drawn += counts.drawn;
        stats.culled += counts.culled;
        frame_setup::endView(frame);
    };

    // Views into render targets first, so that the views showing them show
    // this frame's pictures.
    const unsigned int window = frame.views.empty() || !frame.views.front().target ? 0 : gl_framebuffers::bound();
    for (std::size_t v = 0; v < frame.views.size() && frame.views[v].target; ++v) {
        const Collections3d::RenderTarget& target = *frame.views[v].target;
        if (!in.targets.beginDrawing(target))
            continue;
        frame_setup::beginTarget(frame, v);
        drawView(v);
        bool lastInto = true;
        for (std::size_t later = v + 1; later < frame.views.size(); ++later)
            lastInto = lastInto && frame.views[later].target != &target;
        if (lastInto)
            in.targets.finishDrawing(target);
        gl_framebuffers::bind(window);
    }

    const bool post = !in.passes.empty() && in.post.begin(frame.windowWidth, frame.windowHeight);
    frame_setup::begin(frame);
    for (std::size_t v = 0; v < frame.views.size(); ++v)
        if (!frame.views[v].target)
            drawView(v);
    if (post)
        in.post.finish(in.passes, in.shading);
    frame_setup::end();
    in.targets.endFrame();
}

void Canvas3D::lookUpPrograms()
{
    Canvas3DInternals& in = *internals_;
    Frame& frame = in.frame;
    in.shading.beginFrame(static_cast<int>(frame.shadows.size()));
    if (!in.shading.image)
        in.shading.image = [this](const std::string& path) { return lookUpOnce(path, 0); };
    if (!in.shading.target)
        in.shading.target = [&in](const Collections3d::RenderTarget& target) { return in.targets.shown(target); };
    const bool shadows = !frame.shadows.empty();
    for (DrawItem& item : frame.items) {
        item.program = nullptr;
        if (item.shader)
            item.program = in.shading.program(*item.shader, Shading::Use::Surface);
        else if (shadows && item.receivesShadow && item.lit)
            item.program = in.shading.litProgram();
    }
    in.passes.clear();
    for (const std::shared_ptr<Collections3d::Shader>& effect : postEffects)
        if (effect)
            if (const ShadedProgram* program = in.shading.program(*effect, Shading::Use::Pass))
                in.passes.push_back(program);
}

void Canvas3D::showTargets(const FrameView& view)
{
    Canvas3DInternals& in = *internals_;
    for (std::size_t i = 0; i < in.frame.items.size(); ++i) {
        DrawItem& item = in.frame.items[i];
        if (!item.target)
            continue;
        item.imageId = in.targets.shown(*item.target);
        // Seen by the view, whether or not the view culls.
        if (item.target == view.target
            && !view.volume.outside(item.center[0], item.center[1], item.center[2], item.extents[0], item.extents[1],
                item.extents[2])
            && in.ownViewSaid.size() < 256
            && in.ownViewSaid.insert(item.target).second)
            messages::say(messages::targetInOwnView, item.target->name);
    }
}

void Canvas3D::lookUpImages()
{
    Canvas3DInternals& in = *internals_;
    Frame& frame = in.frame;
    for (FrameView& view : frame.views)
        lookUpSky(view.sky);
    auto lookUp = [&](const std::string& path, int variant, unsigned int& id, bool& opaque) {
        const int index = loadCanvasTexture(path, variant);
        if (index < 0) {
            applyCanvasTexture(index);  // reports, turns texturing off
            id = 0;
            return false;
        }
        id = textures[static_cast<std::size_t>(index)].id;
        opaque = in.isOpaque(id);
        return true;
    };
    for (DrawItem& item : frame.items) {
        if (item.namesImage && item.image)
            lookUp(*item.image, item.variant, item.imageId, item.imageOpaque);
        for (std::uint32_t p = 0; p < item.pieces; ++p) {
            DrawPiece& piece = frame.pieces[item.firstPiece + p];
            if (!piece.ownTexturing || piece.image == nullptr)
                continue;
            // A model names its images once, in its file: one that cannot be
            // loaded is reported once and its part drawn without it.
            if (in.failedPartImages.count(*piece.image) != 0)
                continue;
            if (!lookUp(*piece.image, 0, piece.imageId, piece.imageOpaque))
                in.failedPartImages.insert(*piece.image);
        }
    }
    for (FrameView& view : frame.views)
        for (SpriteBatch& batch : view.sprites.batches)
            batch.imageId = batch.image ? lookUpOnce(*batch.image, kSpriteVariant) : 0;
}

unsigned int Canvas3D::lookUpOnce(const std::string& path, int variant)
{
    Canvas3DInternals& in = *internals_;
    if (in.failedEffectImages.count(path) != 0)
        return 0;
    const std::size_t before = textures.size();
    const int index = loadCanvasTexture(path, variant);
    if (index < 0) {
        in.failedEffectImages.insert(path);
        return 0;
    }
    const unsigned int id = textures[static_cast<std::size_t>(index)].id;
    if ((variant == kSkyVariant || variant == kSpriteVariant) && textures.size() > before)
        gl_textures::clampBound();
    return id;
}

void Canvas3D::lookUpSky(SkyDraw& sky)
{
    Canvas3DInternals& in = *internals_;
    if (!sky.on)
        return;
    if (!sky.cross) {
        for (std::size_t f = 0; f < 6; ++f)
            sky.images[f] = sky.paths[f] ? lookUpOnce(*sky.paths[f], kSkyVariant) : 0;
        return;
    }
    const std::string& path = *sky.cross;
    int found = 0;
    for (const TextureGL& entry : textures)
        if (entry.variant <= kCrossVariant && entry.variant > kCrossVariant - 6 && entry.path == path) {
            sky.images[static_cast<std::size_t>(kCrossVariant - entry.variant)] = entry.id;
            ++found;
        }
    if (found == 6 || in.failedEffectImages.count(path) != 0)
        return;
    in.failedEffectImages.insert(path);  // until it is cut up below
    sf::Image image;
    if (!image.loadFromFile(DataFolders::locate(path))) {
        messages::say(messages::imageFailed, path.c_str());
        return;
    }
    const sf::Vector2u size = image.getSize();
    const unsigned side = size.x / 4;
    if (side == 0 || size.x != 4 * side || size.y != 3 * side) {
        messages::say(messages::skyCrossShape, path);
        return;
    }
    // Squares of the cross (column, row from the top) in face order:
    // left, right, top, bottom, front, back.
    static const unsigned cells[6][2] = {{0, 1}, {2, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}};
    for (std::size_t f = 0; f < 6; ++f) {
        sf::Image square;
        square.create(side, side);
        square.copy(image, 0, 0,
            sf::IntRect(static_cast<int>(cells[f][0] * side), static_cast<int>(cells[f][1] * side), static_cast<int>(side),
                static_cast<int>(side)));
        square.flipVertically();
        TextureGL entry;
        entry.id = uploadPixels(square, true);
        entry.path = path;
        entry.width = entry.height = static_cast<int>(side);
        entry.variant = kCrossVariant - static_cast<int>(f);
        textures.push_back(entry);
        sky.images[f] = entry.id;
    }
    in.failedEffectImages.erase(path);
}

bool Canvas3DInternals::isOpaque(unsigned int id) const
{
    return id != 0 && std::find(opaqueTextures.begin(), opaqueTextures.end(), id) != opaqueTextures.end();
}
