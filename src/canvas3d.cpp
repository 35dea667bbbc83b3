#include <brasslark/canvas3d.h>

#include "canvas3d_internals.h"

#include "gl/fog.h"
#include "gl/frustum.h"

#include <SFML/Graphics/Image.hpp>
#include <SFML/OpenGL.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace {

constexpr double kPi = 3.141592653589793;

// Cache keys of the sky's images, which are clamped at their edges so that
// faces meet without a seam; a cross's faces are cut from it, a key each.
// Billboards' and particles' images are clamped too, so that one edge does
// not bleed into the other.
constexpr int kSkyVariant = -0x5C1;
constexpr int kCrossVariant = -0x5C10;
constexpr int kSpriteVariant = -0x5B1;

} // namespace


Canvas3D::Canvas3D() : internals_(std::make_unique<Internals>()) {}

Canvas3D::~Canvas3D() = default;

// ---------------------------------------------------------------------------
// GL texture cache

namespace {

// Uploads an image already flipped (row 0 at t = 0), repeating at its
// edges or clamped to them.
unsigned int uploadPixels(const sf::Image& image, bool clamp)
{
    const sf::Vector2u size = image.getSize();
    const GLint wrap = clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y), 0, GL_RGBA,
        GL_UNSIGNED_BYTE, image.getPixelsPtr());
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        std::printf("Erro OpenGL ao carregar textura: %d\n", static_cast<int>(error));
    return id;
}

// Decodes, flips (row 0 becomes t = 0) and uploads an image; reports like
// loadTextureToGL. Gives the image size so the cache needs no second decode.
unsigned int uploadImage(const std::string& path, int& width, int& height, bool* opaque = nullptr)
{
    sf::Image image;
    if (!image.loadFromFile(path)) {
        std::printf("Erro ao carregar: %s\n", path.c_str());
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
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, textures[static_cast<std::size_t>(index)].id);
    } else {
        glDisable(GL_TEXTURE_2D);
        std::cout << "Desabilitando textura\n";
    }
}

void Canvas3D::applyObjectTexture(const Collections3d::Texture& texture)
{
    if (texture.hasTexture())
        applyCanvasTexture(loadCanvasTexture(texture.path, texture.variant));
    else
        glDisable(GL_TEXTURE_2D);
}

// ---------------------------------------------------------------------------
// Frame set-up and renderer

void Canvas3D::apply(sf::RenderWindow& window, int width, int height, bool /*showFPS*/)
{
    // A minimised window can report a size of 0; keep the projection finite.
    const int w = width > 0 ? width : 1;
    const int h = height > 0 ? height : 1;
    viewWidth = w;
    viewHeight = h;
    glViewport(0, 0, w, h);
    // The stencil goes with the depth it is packed with: clearing depth alone
    // has to keep every stencil byte, several times slower in a software
    // renderer. Nothing draws with the stencil.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Set after the clear on purpose: a new colour shows from the next frame.
    glClearColor(world.clearColor.x, world.clearColor.y, world.clearColor.z, 1.f);
    glEnable(GL_DEPTH_TEST);

    // SFML's 2D drawing leaves a texture matrix scaled to its last texture.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();

    const Collections3d::Camera& camera = world.camera;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float aspect = static_cast<float>(w) / static_cast<float>(h);
    internals_->aspect = static_cast<double>(w) / static_cast<double>(h);
    const float fovRadians = static_cast<float>(kPi * static_cast<double>(camera.fov) / 180.0);
    const float top = std::tan(fovRadians / 2.f) * camera.nearPlane;
    const float right = top * aspect;
    glFrustum(-right, right, -top, top, camera.nearPlane, camera.farPlane);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(camera.pitch, 1.f, 0.f, 0.f);
    glRotatef(camera.yaw, 0.f, 1.f, 0.f);
    glRotatef(camera.roll, 0.f, 0.f, 1.f);
    glTranslatef(-camera.position.x, -camera.position.y, -camera.position.z);

    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);

    // Only a world with fog touches GL's fog, and turns it off again for the 2D layer.
    const bool fogged = fog::begin(world.fog);
    draw(window);
    if (fogged)
        fog::end();

    glDisable(GL_TEXTURE_2D);
}

namespace {

void setLight(GLenum light, GLenum parameter, const Collections3d::Color& c)
{
    const GLfloat value[4] = {c.r, c.g, c.b, c.a};
    glLightfv(light, parameter, value);
}

void setLight(GLenum light, GLenum parameter, const v3f& v, float w)
{
    const GLfloat value[4] = {v.x, v.y, v.z, w};
    glLightfv(light, parameter, value);
}

void sendLight(GLenum light, const Collections3d::Light& source)
{
    glEnable(light);
    setLight(light, GL_POSITION, source.position, 1.f);
    setLight(light, GL_DIFFUSE, source.diffuse);
    setLight(light, GL_SPECULAR, source.specular);
    setLight(light, GL_AMBIENT, source.ambient);
    glLightf(light, GL_CONSTANT_ATTENUATION, source.constantAttenuation);
    glLightf(light, GL_LINEAR_ATTENUATION, source.linearAttenuation);
    glLightf(light, GL_QUADRATIC_ATTENUATION, source.quadraticAttenuation);
    if (source.type == 1) {
        setLight(light, GL_POSITION, source.direction, 0.f);
    } else if (source.type == 2) {
        glLightf(light, GL_SPOT_CUTOFF, source.spotCutoff);
        glLightf(light, GL_SPOT_EXPONENT, source.spotExponent);
        const GLfloat direction[3] = {source.direction.x, source.direction.y, source.direction.z};
        glLightfv(light, GL_SPOT_DIRECTION, direction);
    }
}

} // namespace

void Canvas3D::draw(sf::RenderWindow& /*window*/)
{
    glEnable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    for (GLenum light = GL_LIGHT0; light <= GL_LIGHT7; ++light)
        glDisable(light);

    const std::vector<Collections3d::Light>& lights = world.scene.lights;
    GLenum next = 0;
    for (const Collections3d::Light& light : lights) {
        if (!light.enabled || next >= 8)
            continue;
        sendLight(GL_LIGHT0 + next, light);
        ++next;
    }
    if (lights.empty()) {
        glEnable(GL_LIGHT0);
        const GLfloat position[4] = {5.f, 5.f, 5.f, 1.f};
        const GLfloat diffuse[4] = {1.f, 1.f, 1.f, 1.f};
        const GLfloat ambient[4] = {0.3f, 0.3f, 0.3f, 1.f};
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    }

    // The scene becomes the frame's list once; the reference stream draws
    // all of it, the retained renderer what its view volume can see.
    Internals& in = *internals_;
    Frustum view;
    if (!immediateMode)
        view.setFromGL(!Frustum::depthClamped());
    in.list.build(world.scene, immediateMode ? nullptr : &view);
    prepareSky(in.list.sky, world, in.aspect);
    in.list.sprites.build(world.scene, world.camera, world.fog, immediateMode ? nullptr : &view);
    lookUpImages();
    Renderer& renderer = immediateMode ? static_cast<Renderer&>(in.immediate) : in.retained;
    const DrawCounts counts = renderer.draw(in.list);
    stats.drawn = counts.drawn;
    stats.culled = counts.culled;
}

void Canvas3D::lookUpImages()
{
    Internals& in = *internals_;
    lookUpSky();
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
    for (DrawItem& item : in.list.items) {
        if (item.surface && item.surface->hasTexture())
            lookUp(item.surface->path, item.surface->variant, item.imageId, item.imageOpaque);
        for (std::uint32_t p = 0; p < item.pieces; ++p) {
            DrawPiece& piece = in.list.pieces[item.firstPiece + p];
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
    for (SpriteBatch& batch : in.list.sprites.batches)
        batch.imageId = batch.image ? lookUpOnce(*batch.image, kSpriteVariant) : 0;
}

unsigned int Canvas3D::lookUpOnce(const std::string& path, int variant)
{
    Internals& in = *internals_;
    if (in.failedEffectImages.count(path) != 0)
        return 0;
    const std::size_t before = textures.size();
    const int index = loadCanvasTexture(path, variant);
    if (index < 0) {
        in.failedEffectImages.insert(path);
        return 0;
    }
    const unsigned int id = textures[static_cast<std::size_t>(index)].id;
    if ((variant == kSkyVariant || variant == kSpriteVariant) && textures.size() > before) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return id;
}

void Canvas3D::lookUpSky()
{
    Internals& in = *internals_;
    SkyDraw& sky = in.list.sky;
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
    if (!image.loadFromFile(path)) {
        std::printf("Erro ao carregar: %s\n", path.c_str());
        return;
    }
    const sf::Vector2u size = image.getSize();
    const unsigned side = size.x / 4;
    if (side == 0 || size.x != 4 * side || size.y != 3 * side) {
        std::printf("Céu: a imagem em cruz %s não tem 4 x 3 quadrados\n", path.c_str());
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
