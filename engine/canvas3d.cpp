#include "canvas3d.h"

#include "frustum.h"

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

namespace Collections3d {

void Texture::setColor(int preset)
{
    path.clear();
    switch (preset) {
    case 0: color = {0.8f, 0.8f, 0.9f, 1.f}; break;
    case 1: color = {0.2f, 0.2f, 0.2f, 1.f}; break;
    case 2: color = {1.f, 0.f, 0.f, 1.f}; break;
    case 3: color = {0.f, 0.f, 1.f, 1.f}; break;
    case 4: color = {0.f, 1.f, 0.f, 1.f}; break;
    case 5: color = {0.2f, 0.6f, 1.f, 0.5f}; break;
    default: color = {1.f, 1.f, 1.f, 1.f}; break;
    }
}

void Texture::setTexture(const std::string& imagePath, int imageVariant)
{
    path = imagePath;
    variant = imageVariant;
    color = {1.f, 1.f, 1.f, 1.f};
}

Mesh* Cube::getMesh()
{
    kind = 6;
    return this;
}

Mesh* Sphere::getMesh()
{
    kind = 3;
    return this;
}

void Scene::add(Object object)
{
    objects.push_back(std::move(object));
}

Object& Scene::getObject(std::string name)
{
    for (Object& object : objects)
        if (object.name == name)
            return object;
    // Shared by every scene; writes to it are kept but never drawn.
    static Object invalidObject;
    std::cout << "err Obj " << name << " not found\n";
    return invalidObject;
}

void Scene::clearAll()
{
    objects.clear();
    lights.clear();
}

} // namespace Collections3d

// ---------------------------------------------------------------------------
// GL texture cache

namespace {

// Decodes, flips (row 0 becomes t = 0) and uploads an image; reports like
// loadTextureToGL. Gives the image size so the cache needs no second decode.
unsigned int uploadImage(const std::string& path, int& width, int& height)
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
    entry.id = uploadImage(path, entry.width, entry.height);
    if (entry.id == 0)
        return -1;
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
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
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

namespace {

const GLfloat kSpecular[4] = {1.f, 1.f, 1.f, 1.f};
const GLfloat kShininess[1] = {30.f};
const Collections3d::Color kNoSurfaceColor{0.8f, 0.8f, 0.8f, 1.f};

void multiplyTransform(const Collections3d::Transform& t)
{
    glTranslatef(t.position.x, t.position.y, t.position.z);
    glScalef(t.scale.x, t.scale.y, t.scale.z);
    glRotatef(t.rotation.x, 1.f, 0.f, 0.f);
    glRotatef(t.rotation.y, 0.f, 1.f, 0.f);
    glRotatef(t.rotation.z, 0.f, 0.f, 1.f);
}

} // namespace

void Canvas3D::drawImmediate()
{
    stats = FrameStats();
    for (const Collections3d::Object& object : world.scene.objects) {
        const Collections3d::Texture* surface = object.texture.get();
        if (surface)
            applyObjectTexture(*surface);
        else
            glDisable(GL_TEXTURE_2D);

        const Collections3d::Color c = surface ? surface->color : kNoSurfaceColor;
        const GLfloat diffuse[4] = {c.r, c.g, c.b, c.a};
        // Colour material tracks the current colour, not glMaterial: without
        // this the colour left by the previous frame's 2D layer would win.
        glColor4fv(diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kSpecular);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, kShininess);

        glPushMatrix();
        multiplyTransform(object.transform);
        const Collections3d::Mesh* mesh = object.mesh.get();
        if (dynamic_cast<const Collections3d::Cube*>(mesh)) {
            emitCube(surface && surface->hasTexture());
            ++stats.drawn;
        } else if (auto sphere = dynamic_cast<const Collections3d::Sphere*>(mesh)) {
            emitSphere(sphere->resolution);
            ++stats.drawn;
        }
        glPopMatrix();
        glDisable(GL_TEXTURE_2D);
    }
}

namespace {

bool sameColor(const Collections3d::Color& a, const Collections3d::Color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

bool sameVector(const GLfloat* a, const GLfloat* b, int count)
{
    for (int i = 0; i < count; ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

// Half extents, along the world axes, of the box that holds an object's
// mesh after its scale and rotation. GL rotates by angles it rounds to float
// on the way; the slack covers that, and the rotation-free bound (the mesh's
// radius) caps it.
struct Extents {
    double x, y, z;
};

constexpr double kDegree = 3.141592653589793 / 180;
constexpr double kCubeRadius = 1.7320508075688772;

Extents cubeExtents(const Collections3d::Transform& t)
{
    const double ax = t.rotation.x * kDegree, ay = t.rotation.y * kDegree, az = t.rotation.z * kDegree;
    const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
                 sz = std::sin(az);
    // Rows of Rx * Ry * Rz; a corner (+-1, +-1, +-1) reaches sum |row| along each axis.
    const double rows[3][3] = {
        {cy * cz, -cy * sz, sy},
        {sx * sy * cz + cx * sz, -sx * sy * sz + cx * cz, -sx * cy},
        {-cx * sy * cz + sx * sz, cx * sy * sz + sx * cz, cx * cy},
    };
    const double slack = 1e-5 + 1e-6 * (std::fabs(ax) + std::fabs(ay) + std::fabs(az));
    double reach[3];
    for (int i = 0; i < 3; ++i) {
        const double sum = std::fabs(rows[i][0]) + std::fabs(rows[i][1]) + std::fabs(rows[i][2]) + 6 * slack;
        // Also false for NaN angles, which leave the rotation-free bound.
        reach[i] = sum < kCubeRadius ? sum : kCubeRadius * (1 + 1e-6);
    }
    return {std::fabs(t.scale.x) * reach[0], std::fabs(t.scale.y) * reach[1], std::fabs(t.scale.z) * reach[2]};
}

Extents sphereExtents(const Collections3d::Transform& t)
{
    // Any rotation keeps the unit sphere (up to rounding) in the unit box.
    constexpr double reach = 1 + 1e-6;
    return {std::fabs(t.scale.x) * reach, std::fabs(t.scale.y) * reach, std::fabs(t.scale.z) * reach};
}

// The vertex the immediate stream of a sphere sends last: corner D of its
// last cell (defined with the emission below).
Canvas3D::SphereVertex lastSphereVertex(int resolution);

// Depth clamping shows what lies beyond the near and far planes; the pass
// never turns it on, but a game's own GL code may. Asking needs GL 3.2.
bool depthClampEnabled()
{
    static const bool known = [] {
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        int major = 0, minor = 0;
        return version && std::sscanf(version, "%d.%d", &major, &minor) == 2 && (major > 3 || (major == 3 && minor >= 2));
    }();
    return known && glIsEnabled(GL_DEPTH_CLAMP);
}

} // namespace

void Canvas3D::drawRetained()
{
    stats = FrameStats();
    const std::vector<Collections3d::Object>& objects = world.scene.objects;
    if (objects.empty())
        return;

    Frustum frustum;
    frustum.setFromGL(!depthClampEnabled());

    // What GL holds now, so the pass can skip repeated state and still leave
    // exactly what the immediate stream leaves: the last object's colour and
    // texture binding, texturing off, and the current normal and texture
    // coordinate its geometry would have set.
    GLint boundTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    GLuint glBound = static_cast<GLuint>(boundTexture);
    GLuint expectedBound = glBound;
    GLfloat expectedNormal[4] = {0, 0, 1, 0};
    GLfloat expectedTexCoord[4] = {0, 0, 0, 1};
    glGetFloatv(GL_CURRENT_NORMAL, expectedNormal);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, expectedTexCoord);
    GLfloat glTexCoord[4];
    std::copy(expectedTexCoord, expectedTexCoord + 4, glTexCoord);
    bool glTexCoordKnown = true;

    glDisable(GL_TEXTURE_2D);
    bool texturing = false;
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kSpecular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, kShininess);
    Collections3d::Color glColor;
    bool glColorKnown = false;
    Collections3d::Color expectedColor;
    bool inPass = false;

    for (const Collections3d::Object& object : objects) {
        const Collections3d::Texture* surface = object.texture.get();
        const bool hasImage = surface && surface->hasTexture();
        GLuint image = 0;
        if (hasImage) {
            const std::size_t known = textures.size();
            const int index = loadCanvasTexture(surface->path, surface->variant);
            if (textures.size() != known)
                glBound = expectedBound = textures.back().id;  // the upload leaves it bound
            if (index >= 0) {
                image = textures[static_cast<std::size_t>(index)].id;
                expectedBound = image;
            } else {
                applyCanvasTexture(index);  // reports, turns texturing off
                texturing = false;
            }
        }
        expectedColor = surface ? surface->color : kNoSurfaceColor;

        const Collections3d::Mesh* mesh = object.mesh.get();
        const auto* cube = dynamic_cast<const Collections3d::Cube*>(mesh);
        const auto* sphere = cube ? nullptr : dynamic_cast<const Collections3d::Sphere*>(mesh);
        if (!cube && !sphere)
            continue;
        if (sphere && sphere->resolution <= 0) {
            ++stats.drawn;  // an empty primitive: nothing to send, nothing set
            continue;
        }

        // The immediate stream's last normal and texture coordinate.
        if (cube) {
            const GLfloat right[4] = {1, 0, 0, 0};
            std::copy(right, right + 3, expectedNormal);
            if (hasImage) {
                const GLfloat corner[4] = {0, 1, 0, 1};
                std::copy(corner, corner + 4, expectedTexCoord);
            }
        } else {
            const Canvas3D::SphereVertex last = lastSphereVertex(sphere->resolution);
            expectedNormal[0] = last.nx;
            expectedNormal[1] = last.ny;
            expectedNormal[2] = last.nz;
        }

        const Collections3d::Transform& t = object.transform;
        const Extents e = cube ? cubeExtents(t) : sphereExtents(t);
        if (frustum.outside(t.position.x, t.position.y, t.position.z, e.x, e.y, e.z)) {
            ++stats.culled;
            continue;
        }
        ++stats.drawn;

        if (image != 0) {
            if (!texturing) {
                glEnable(GL_TEXTURE_2D);
                texturing = true;
            }
            if (glBound != image) {
                glBindTexture(GL_TEXTURE_2D, image);
                glBound = image;
            }
        } else if (texturing) {
            glDisable(GL_TEXTURE_2D);
            texturing = false;
        }
        if (!glColorKnown || !sameColor(glColor, expectedColor)) {
            const GLfloat diffuse[4] = {expectedColor.r, expectedColor.g, expectedColor.b, expectedColor.a};
            glColor4fv(diffuse);
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
            glColor = expectedColor;
            glColorKnown = true;
        }
        if (!inPass) {
            geometry.beginPass();
            inPass = true;
        }

        glPushMatrix();
        multiplyTransform(t);
        if (cube) {
            geometry.drawCube(hasImage);
            if (hasImage)
                glTexCoordKnown = false;
        } else {
            // Without texture coordinates of its own a sphere takes GL's
            // current one, which must be what the immediate stream would have.
            if (texturing && (!glTexCoordKnown || !sameVector(glTexCoord, expectedTexCoord, 4))) {
                glTexCoord4fv(expectedTexCoord);
                std::copy(expectedTexCoord, expectedTexCoord + 4, glTexCoord);
                glTexCoordKnown = true;
            }
            if (!geometry.drawSphere(sphere->resolution))
                emitSphere(sphere->resolution);
        }
        glPopMatrix();
    }

    if (inPass)
        geometry.endPass();
    if (!glColorKnown || !sameColor(glColor, expectedColor)) {
        const GLfloat diffuse[4] = {expectedColor.r, expectedColor.g, expectedColor.b, expectedColor.a};
        glColor4fv(diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    }
    if (glBound != expectedBound)
        glBindTexture(GL_TEXTURE_2D, expectedBound);
    glDisable(GL_TEXTURE_2D);
    glNormal3fv(expectedNormal);
    glTexCoord4fv(expectedTexCoord);
}

// ---------------------------------------------------------------------------
// Mesh emission

void Canvas3D::emitCube(bool withTexCoords)
{
    struct Face {
        GLfloat normal[3];
        GLfloat corners[4][3];
    };
    static const Face faces[6] = {
        {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
        {{0, 0, -1}, {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}},
        {{0, 1, 0}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}},
        {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
        {{-1, 0, 0}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
        {{1, 0, 0}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}},
    };
    static const GLfloat texCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

    glBegin(GL_QUADS);
    for (const Face& face : faces) {
        glNormal3f(face.normal[0], face.normal[1], face.normal[2]);
        for (int corner = 0; corner < 4; ++corner) {
            if (withTexCoords)
                glTexCoord2f(texCoords[corner][0], texCoords[corner][1]);
            glVertex3f(face.corners[corner][0], face.corners[corner][1], face.corners[corner][2]);
        }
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

namespace {

Canvas3D::SphereVertex lastSphereVertex(int resolution)
{
    return sphereVertex(latitude(resolution, resolution), longitude(2LL * resolution, resolution));
}

} // namespace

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
