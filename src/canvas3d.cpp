#include <brasslark/canvas3d.h>

#include "canvas3d_internals.h"

#include <brasslark/model.h>

#include <SFML/Graphics/Image.hpp>
#include <SFML/OpenGL.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

// Spheres up to this resolution keep their vertices after the first frame
// (at most about 4.7 MB); larger ones are computed while they are sent.
constexpr int kMaxCachedResolution = 128;

} // namespace


Canvas3D::Canvas3D() : internals_(std::make_unique<Internals>()) {}

Canvas3D::~Canvas3D() = default;

// ---------------------------------------------------------------------------
// GL texture cache

namespace {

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

    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.getPixelsPtr());
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        std::printf("Erro OpenGL ao carregar textura: %d\n", static_cast<int>(error));
    return id;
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
        opaqueTextures_.push_back(entry.id);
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

    draw(window);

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

    if (immediateMode)
        drawImmediate();
    else
        drawRetained();
}

void Canvas3D::multiplyTransform(const Collections3d::Transform& t)
{
    glTranslatef(t.position.x, t.position.y, t.position.z);
    glScalef(t.scale.x, t.scale.y, t.scale.z);
    glRotatef(t.rotation.x, 1.f, 0.f, 0.f);
    glRotatef(t.rotation.y, 0.f, 1.f, 0.f);
    glRotatef(t.rotation.z, 0.f, 0.f, 1.f);
}

void Canvas3D::drawImmediate()
{
    stats = FrameStats();
    for (const Collections3d::Object& object : world.scene.objects) {
        const Collections3d::Texture* surface = object.texture.get();
        if (surface)
            applyObjectTexture(*surface);
        else
            glDisable(GL_TEXTURE_2D);

        setDiffuse(surfaceColor(surface));
        setFixedMaterial();

        glPushMatrix();
        multiplyTransform(object.transform);
        const Collections3d::Mesh* mesh = object.mesh.get();
        if (dynamic_cast<const Collections3d::Cube*>(mesh)) {
            emitCube(surface && surface->hasTexture());
            ++stats.drawn;
        } else if (auto sphere = dynamic_cast<const Collections3d::Sphere*>(mesh)) {
            emitSphere(sphere->resolution);
            ++stats.drawn;
        } else if (auto model = dynamic_cast<const Collections3d::Model*>(mesh)) {
            if (const std::shared_ptr<const Collections3d::ModelData> data = model->data()) {
                drawModelImmediate(*data, surface);
                ++stats.drawn;
            }
        }
        glPopMatrix();
        glDisable(GL_TEXTURE_2D);
    }
}

void Canvas3D::drawModelImmediate(const Collections3d::ModelData& data, const Collections3d::Texture* surface)
{
    // The object's own image, when it has one, stands for every part's.
    const bool ownImage = surface && surface->hasTexture();
    for (const Collections3d::ModelPart& part : data.parts) {
        if (!ownImage) {
            if (part.texturePath.empty())
                glDisable(GL_TEXTURE_2D);
            else
                applyCanvasTexture(loadCanvasTexture(part.texturePath, 0));
        }
        setDiffuse(modelPartColor(part, surface));
        emitModelPart(part);
    }
}

Collections3d::Color Canvas3D::surfaceColor(const Collections3d::Texture* surface)
{
    return surface ? surface->color : Collections3d::Color{0.8f, 0.8f, 0.8f, 1.f};
}

void Canvas3D::setDiffuse(const Collections3d::Color& c)
{
    const GLfloat diffuse[4] = {c.r, c.g, c.b, c.a};
    // Colour material tracks the current colour, not glMaterial: without
    // this the colour left by the previous frame's 2D layer would win.
    glColor4fv(diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
}

void Canvas3D::setFixedMaterial()
{
    static const GLfloat specular[4] = {1.f, 1.f, 1.f, 1.f};
    static const GLfloat shininess[1] = {30.f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

Collections3d::Color Canvas3D::modelPartColor(const Collections3d::ModelPart& part, const Collections3d::Texture* surface)
{
    // Without a surface of its own a model shows the file's colours.
    const Collections3d::Color tint = surface ? surface->color : Collections3d::Color{};
    return {part.diffuse.r * tint.r, part.diffuse.g * tint.g, part.diffuse.b * tint.b, part.diffuse.a * tint.a};
}

// ---------------------------------------------------------------------------
// Mesh emission

const std::array<Canvas3D::CubeVertex, 24>& Canvas3D::cubeVertices()
{
    struct Face {
        float normal[3];
        float corners[4][3];
    };
    static const Face faces[6] = {
        {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
        {{0, 0, -1}, {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}},
        {{0, 1, 0}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}},
        {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
        {{-1, 0, 0}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
        {{1, 0, 0}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}},
    };
    static const float texCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static const std::array<CubeVertex, 24> vertices = [] {
        std::array<CubeVertex, 24> out{};
        for (int f = 0; f < 6; ++f)
            for (int c = 0; c < 4; ++c) {
                const Face& face = faces[f];
                out[static_cast<std::size_t>(f * 4 + c)] = {face.normal[0], face.normal[1], face.normal[2],
                    texCoords[c][0], texCoords[c][1], face.corners[c][0], face.corners[c][1], face.corners[c][2]};
            }
        return out;
    }();
    return vertices;
}

void Canvas3D::emitCube(bool withTexCoords)
{
    // The face's normal once, before its first corner.
    const std::array<CubeVertex, 24>& corners = cubeVertices();
    glBegin(GL_QUADS);
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const CubeVertex& v = corners[i];
        if (i % 4 == 0)
            glNormal3f(v.nx, v.ny, v.nz);
        if (withTexCoords)
            glTexCoord2f(v.s, v.t);
        glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
}

void Canvas3D::emitModelPart(const Collections3d::ModelPart& part)
{
    glBegin(GL_TRIANGLES);
    for (const std::uint32_t index : part.indices) {
        const Collections3d::ModelVertex& v = part.vertices[index];
        glNormal3f(v.nx, v.ny, v.nz);
        if (part.hasTexCoords)
            glTexCoord2f(v.u, v.v);
        glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
}

namespace {

using SphereVertex = Canvas3D::SphereVertex;

// Latitude of the edge between bands: the quotient in single precision, the
// product and difference in double, rounded to single.
float latitude(int band, int n)
{
    const float q = static_cast<float>(band) / static_cast<float>(n);
    return static_cast<float>(kPi * static_cast<double>(q) - kHalfPi);
}

// Longitude of a segment edge: quotient and doubling in single precision,
// the product in double, rounded to single.
float longitude(long long segment, int n)
{
    // 2 * float(n) is float(2n) exactly, without the int overflow.
    const float q = static_cast<float>(segment) / (2.f * static_cast<float>(n));
    return static_cast<float>(kPi * static_cast<double>(2.f * q));
}

SphereVertex sphereVertex(float lat, float lon)
{
    const float x = std::cos(lat) * std::cos(lon);
    const float y = std::sin(lat);
    const float z = std::cos(lat) * std::sin(lon);
    const float length = std::sqrt(x * x + y * y + z * z);
    return {x / length, y / length, z / length, x, y, z};
}

// Appends the six vertices of every cell of one band: triangles A, C, B and B, C, D.
void appendBand(std::vector<SphereVertex>& out, int band, int n)
{
    const float lat0 = latitude(band, n);
    const float lat1 = latitude(band + 1, n);
    const long long segments = 2LL * n;
    for (int segment = 0; segment < segments; ++segment) {
        const float lon0 = longitude(segment, n);
        const float lon1 = longitude(segment + 1, n);
        const SphereVertex a = sphereVertex(lat0, lon0);
        const SphereVertex b = sphereVertex(lat0, lon1);
        const SphereVertex c = sphereVertex(lat1, lon0);
        const SphereVertex d = sphereVertex(lat1, lon1);
        out.insert(out.end(), {a, c, b, b, c, d});
    }
}

void sendVertices(const std::vector<SphereVertex>& vertices)
{
    for (const SphereVertex& v : vertices) {
        glNormal3f(v.nx, v.ny, v.nz);
        glVertex3f(v.x, v.y, v.z);
    }
}

} // namespace

const std::vector<Canvas3D::SphereVertex>& Canvas3D::sphereVertices(int resolution)
{
    static std::map<int, std::vector<SphereVertex>> cache;
    static const std::vector<SphereVertex> none;
    if (resolution <= 0)
        return none;
    auto found = cache.find(resolution);
    if (found != cache.end())
        return found->second;
    std::vector<SphereVertex>& vertices = cache[resolution];
    vertices.reserve(static_cast<std::size_t>(12) * resolution * resolution);
    for (int band = 0; band < resolution; ++band)
        appendBand(vertices, band, resolution);
    return vertices;
}

Canvas3D::SphereVertex Canvas3D::lastSphereVertex(int resolution)
{
    return sphereVertex(latitude(resolution, resolution), longitude(2LL * resolution, resolution));
}

void Canvas3D::indexedSphere(int resolution, std::vector<SphereVertex>& vertices, std::vector<std::uint32_t>& indices)
{
    vertices.clear();
    indices.clear();
    if (resolution <= 0)
        return;
    // Every corner comes from the same latitude and longitude edges the
    // emitter uses, so equal corners are equal bit for bit.
    const std::uint32_t n = static_cast<std::uint32_t>(resolution);
    const std::uint32_t columns = 2 * n + 1;
    vertices.reserve(static_cast<std::size_t>(n + 1) * columns);
    for (std::uint32_t i = 0; i <= n; ++i) {
        const float lat = latitude(static_cast<int>(i), resolution);
        for (std::uint32_t j = 0; j < columns; ++j)
            vertices.push_back(sphereVertex(lat, longitude(static_cast<int>(j), resolution)));
    }
    indices.reserve(static_cast<std::size_t>(12) * n * n);
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = 0; j < 2 * n; ++j) {
            const std::uint32_t a = i * columns + j, b = a + 1, c = a + columns, d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
}

void Canvas3D::emitSphere(int resolution)
{
    glBegin(GL_TRIANGLES);
    if (resolution > 0 && resolution <= kMaxCachedResolution) {
        sendVertices(sphereVertices(resolution));
    } else if (resolution > kMaxCachedResolution) {
        std::vector<SphereVertex> band;
        for (int i = 0; i < resolution; ++i) {
            band.clear();
            appendBand(band, i, resolution);
            sendVertices(band);
        }
    }
    glEnd();
}
