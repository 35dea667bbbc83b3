#define GL_GLEXT_PROTOTYPES
#include "gl/retained.h"

#include <brasslark/canvas3d.h>
#include "canvas3d_internals.h"
#include "gl/frustum.h"
#include <brasslark/model.h>

#include <SFML/OpenGL.hpp>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

// ---------------------------------------------------------------------------
// Storage

namespace {

// Indices fit in 16 bits up to this many vertices.
constexpr std::size_t kNarrowVertices = 65536;

std::size_t bufferBytes(std::size_t vertexCount, std::size_t vertexSize, std::size_t indexCount)
{
    return vertexCount * vertexSize + indexCount * (vertexCount <= kNarrowVertices ? 2 : 4);
}

const void* offset(std::size_t bytes)
{
    return reinterpret_cast<const void*>(bytes);
}

} // namespace

void RetainedGeometry::beginPass()
{
    ++pass_;
    inPass_ = true;
    boundBuffer_ = 0;
    boundIndexBuffer_ = 0;
    texCoordArray_ = false;
    // Whatever arrays earlier drawing (SFML's 2D layer) left enabled would
    // otherwise feed our draws; the whole client state comes back in endPass.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glClientActiveTexture(GL_TEXTURE0);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    glDisableClientState(GL_FOG_COORD_ARRAY);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    glDisableClientState(GL_INDEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
}

void RetainedGeometry::endPass()
{
    if (!inPass_)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glPopClientAttrib();
    inPass_ = false;
}

void RetainedGeometry::bindArrays(unsigned int vertexBuffer, Layout layout, bool withTexCoords)
{
    if (boundBuffer_ != vertexBuffer) {
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        switch (layout) {
        case Layout::Cube:
            glNormalPointer(GL_FLOAT, sizeof(Canvas3D::CubeVertex), offset(offsetof(Canvas3D::CubeVertex, nx)));
            glTexCoordPointer(2, GL_FLOAT, sizeof(Canvas3D::CubeVertex), offset(offsetof(Canvas3D::CubeVertex, s)));
            glVertexPointer(3, GL_FLOAT, sizeof(Canvas3D::CubeVertex), offset(offsetof(Canvas3D::CubeVertex, x)));
            break;
        case Layout::Sphere:
            glNormalPointer(GL_FLOAT, sizeof(Canvas3D::SphereVertex), offset(offsetof(Canvas3D::SphereVertex, nx)));
            glVertexPointer(3, GL_FLOAT, sizeof(Canvas3D::SphereVertex), offset(offsetof(Canvas3D::SphereVertex, x)));
            break;
        case Layout::Model:
            glNormalPointer(GL_FLOAT, sizeof(Collections3d::ModelVertex), offset(offsetof(Collections3d::ModelVertex, nx)));
            glTexCoordPointer(2, GL_FLOAT, sizeof(Collections3d::ModelVertex), offset(offsetof(Collections3d::ModelVertex, u)));
            glVertexPointer(3, GL_FLOAT, sizeof(Collections3d::ModelVertex), offset(offsetof(Collections3d::ModelVertex, x)));
            break;
        }
        boundBuffer_ = vertexBuffer;
    }
    if (texCoordArray_ != withTexCoords) {
        if (withTexCoords)
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        else
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        texCoordArray_ = withTexCoords;
    }
}

void RetainedGeometry::drawCube(bool withTexCoords)
{
    if (cubeBuffer_ == 0) {
        const std::array<Canvas3D::CubeVertex, 24>& vertices = Canvas3D::cubeVertices();
        glGenBuffers(1, &cubeBuffer_);
        glBindBuffer(GL_ARRAY_BUFFER, cubeBuffer_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof vertices), vertices.data(), GL_STATIC_DRAW);
        boundBuffer_ = 0;  // pointers not set up for it yet
    }
    bindArrays(cubeBuffer_, Layout::Cube, withTexCoords);
    // Quads, as the immediate stream sends them, so GL splits each face along
    // the same diagonal.
    glDrawArrays(GL_QUADS, 0, 24);
}

RetainedGeometry::Shape* RetainedGeometry::find(const Key& key)
{
    auto found = shapes_.find(key);
    if (found == shapes_.end())
        return nullptr;
    found->second.lastPass = pass_;
    return &found->second;
}

RetainedGeometry::Shape* RetainedGeometry::store(const Key& key, std::size_t bytes, const void* vertices,
    std::size_t vertexBytes, std::size_t vertexCount, const std::uint32_t* indices, std::size_t indexCount)
{
    evictFor(bytes);
    if (storedBytes_ + bytes > budgetBytes)
        return nullptr;
    Shape shape;
    shape.bytes = bytes;
    shape.lastPass = pass_;
    shape.indexCount = static_cast<int>(indexCount);
    glGenBuffers(1, &shape.vertexBuffer);
    glGenBuffers(1, &shape.indexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, shape.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexBytes), vertices, GL_STATIC_DRAW);
    boundBuffer_ = 0;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, shape.indexBuffer);
    boundIndexBuffer_ = shape.indexBuffer;
    if (vertexCount <= kNarrowVertices) {
        const std::vector<std::uint16_t> narrow(indices, indices + indexCount);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(narrow.size() * sizeof(std::uint16_t)),
            narrow.data(), GL_STATIC_DRAW);
        shape.indexType = GL_UNSIGNED_SHORT;
    } else {
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount * sizeof(std::uint32_t)), indices,
            GL_STATIC_DRAW);
        shape.indexType = GL_UNSIGNED_INT;
    }
    storedBytes_ += bytes;
    return &shapes_.emplace(key, shape).first->second;
}

void RetainedGeometry::evictFor(std::size_t bytes)
{
    // Least recently drawn first; nothing drawn in this pass goes.
    while (storedBytes_ + bytes > budgetBytes) {
        auto oldest = shapes_.end();
        for (auto it = shapes_.begin(); it != shapes_.end(); ++it)
            if (it->second.lastPass != pass_ && (oldest == shapes_.end() || it->second.lastPass < oldest->second.lastPass))
                oldest = it;
        if (oldest == shapes_.end())
            return;
        const GLuint names[2] = {oldest->second.vertexBuffer, oldest->second.indexBuffer};
        glDeleteBuffers(2, names);
        storedBytes_ -= oldest->second.bytes;
        if (boundBuffer_ == names[0])
            boundBuffer_ = 0;
        if (boundIndexBuffer_ == names[1])
            boundIndexBuffer_ = 0;
        shapes_.erase(oldest);
    }
}

void RetainedGeometry::drawIndexed(const Shape& shape)
{
    if (boundIndexBuffer_ != shape.indexBuffer) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, shape.indexBuffer);
        boundIndexBuffer_ = shape.indexBuffer;
    }
    glDrawElements(GL_TRIANGLES, shape.indexCount, shape.indexType, nullptr);
}

bool RetainedGeometry::drawSphere(int resolution)
{
    if (resolution <= 0)
        return true;
    const Key key{nullptr, resolution};
    Shape* shape = find(key);
    if (!shape) {
        const std::size_t n = static_cast<std::size_t>(resolution);
        const std::size_t corners = (n + 1) * (2 * n + 1);
        const std::size_t bytes = bufferBytes(corners, sizeof(Canvas3D::SphereVertex), 12 * n * n);
        // Checked before building: a resolution in the thousands would take
        // hundreds of megabytes just to find out.
        if (bytes > budgetBytes)
            return false;
        std::vector<Canvas3D::SphereVertex> vertices;
        std::vector<std::uint32_t> indices;
        Canvas3D::indexedSphere(resolution, vertices, indices);
        shape = store(key, bytes, vertices.data(), vertices.size() * sizeof(Canvas3D::SphereVertex), vertices.size(),
            indices.data(), indices.size());
        if (!shape)
            return false;
    }
    bindArrays(shape->vertexBuffer, Layout::Sphere, false);
    drawIndexed(*shape);
    return true;
}

bool RetainedGeometry::drawModelPart(const Collections3d::ModelPart& part, bool withTexCoords)
{
    if (part.indices.empty())
        return true;
    const Key key{&part, 0};
    Shape* shape = find(key);
    if (!shape) {
        const std::size_t bytes = bufferBytes(part.vertices.size(), sizeof(Collections3d::ModelVertex), part.indices.size());
        if (bytes > budgetBytes)
            return false;
        shape = store(key, bytes, part.vertices.data(), part.vertices.size() * sizeof(Collections3d::ModelVertex),
            part.vertices.size(), part.indices.data(), part.indices.size());
        if (!shape)
            return false;
    }
    bindArrays(shape->vertexBuffer, Layout::Model, withTexCoords);
    drawIndexed(*shape);
    return true;
}

// ---------------------------------------------------------------------------
// The retained pass

namespace {

bool sameColor(const Collections3d::Color& a, const Collections3d::Color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Half extents, along the world axes, of a box that holds an object's mesh
// after its scale and rotation.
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
    // GL rotates by angles it rounds to float on the way; the slack covers
    // that, and the rotation-free bound (the corner's distance) caps it.
    const double slack = 1e-5 + 1e-6 * (std::fabs(ax) + std::fabs(ay) + std::fabs(az));
    double reach[3];
    for (int i = 0; i < 3; ++i) {
        const double sum = std::fabs(rows[i][0]) + std::fabs(rows[i][1]) + std::fabs(rows[i][2]) + 6 * slack;
        // Also false for NaN angles, which leave the rotation-free bound.
        reach[i] = sum < kCubeRadius ? sum : kCubeRadius * (1 + 1e-6);
    }
    return {std::fabs(t.scale.x) * reach[0], std::fabs(t.scale.y) * reach[1], std::fabs(t.scale.z) * reach[2]};
}

// A mesh within `radius` of its origin stays within it whatever the rotation.
Extents radiusExtents(const Collections3d::Transform& t, double radius)
{
    const double reach = radius * (1 + 1e-6);
    return {std::fabs(t.scale.x) * reach, std::fabs(t.scale.y) * reach, std::fabs(t.scale.z) * reach};
}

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

// GL state through a retained pass. The pass skips the GL calls that would
// repeat what GL already holds, and skips objects out of view altogether;
// this keeps, beside what GL holds, what the immediate stream would have left
// ("expected"), so that every draw sees the same state as there and the pass
// ends with the same state for the 2D layer: the last object's colour and
// texture binding, texturing off, and the last normal and texture coordinate
// its geometry sent.
class PassState {
public:
    void begin()
    {
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBound_ = expectedBound_ = static_cast<GLuint>(bound);
        glGetFloatv(GL_CURRENT_NORMAL, normal_);
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, texCoord_);
        std::copy(texCoord_, texCoord_ + 4, glTexCoord_);
        glDisable(GL_TEXTURE_2D);
        texturing_ = false;
        Canvas3D::setFixedMaterial();
        // The 2D layer leaves alpha blending on. Over an opaque fragment
        // (alpha exactly 1) it gives the fragment itself, so the pass turns
        // it off there, which saves reading the frame back, and on again
        // for the rest and at the end.
        blendSwitch_ = glIsEnabled(GL_BLEND) && plainAlphaBlending();
        blending_ = true;
        GLint environment = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
        combining_ = environment == GL_COMBINE;
    }

    // The immediate stream binds `id` here (or an upload left it bound).
    void bound(GLuint id, bool byUpload)
    {
        expectedBound_ = id;
        if (byUpload)
            glBound_ = id;
    }
    // Something turned texturing off for real.
    void texturingOff() { texturing_ = false; }
    void color(const Collections3d::Color& c) { color_ = c; }
    void normal(float x, float y, float z)
    {
        lastSphere_ = 0;
        normal_[0] = x;
        normal_[1] = y;
        normal_[2] = z;
    }
    // The stream of a sphere of `resolution` bands ends on its last
    // corner's normal; worked out only if nothing sends another after it.
    void sphereNormal(int resolution) { lastSphere_ = resolution; }
    int lastSphere() const { return lastSphere_; }
    void texCoord(float s, float t)
    {
        texCoord_[0] = s;
        texCoord_[1] = t;
        texCoord_[2] = 0;
        texCoord_[3] = 1;
    }

    // Makes GL ready to draw with `image` (0: untextured) and the colour set
    // last. `opaqueImage`: every texel of the image has alpha 1.
    void prepare(GLuint image, bool opaqueImage)
    {
        if (blendSwitch_) {
            // Lighting gives every vertex the diffuse alpha; the texture
            // environments other than combine multiply it by the texel's or
            // keep one of the two.
            const bool opaque = color_.a == 1.f && (image == 0 || (opaqueImage && !combining_));
            if (opaque == blending_) {
                if (opaque)
                    glDisable(GL_BLEND);
                else
                    glEnable(GL_BLEND);
                blending_ = !opaque;
            }
        }
        if (image != 0) {
            if (!texturing_) {
                glEnable(GL_TEXTURE_2D);
                texturing_ = true;
            }
            if (glBound_ != image) {
                glBindTexture(GL_TEXTURE_2D, image);
                glBound_ = image;
            }
        } else if (texturing_) {
            glDisable(GL_TEXTURE_2D);
            texturing_ = false;
        }
        applyColor();
    }
    // Geometry without texture coordinates of its own takes GL's current
    // one, which must be what the immediate stream would have left.
    void prepareCurrentTexCoord()
    {
        if (!texturing_)
            return;
        if (!glTexCoordKnown_ || !std::equal(texCoord_, texCoord_ + 4, glTexCoord_)) {
            glTexCoord4fv(texCoord_);
            std::copy(texCoord_, texCoord_ + 4, glTexCoord_);
            glTexCoordKnown_ = true;
        }
    }
    // A draw sent texture coordinates from an array: GL's current one is
    // unknown from here.
    void texCoordsSent() { glTexCoordKnown_ = false; }

    void end()
    {
        if (blendSwitch_ && !blending_)
            glEnable(GL_BLEND);
        applyColor();
        if (glBound_ != expectedBound_)
            glBindTexture(GL_TEXTURE_2D, expectedBound_);
        glDisable(GL_TEXTURE_2D);
        glNormal3fv(normal_);
        glTexCoord4fv(texCoord_);
    }

private:
    // Source alpha over one minus source alpha, added: the blending under
    // which a fragment of alpha 1 replaces what is there.
    static bool plainAlphaBlending()
    {
        GLint srcRgb = 0, dstRgb = 0, srcAlpha = 0, dstAlpha = 0, rgbEquation = 0, alphaEquation = 0;
        glGetIntegerv(GL_BLEND_SRC_RGB, &srcRgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &dstRgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &srcAlpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &dstAlpha);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &rgbEquation);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &alphaEquation);
        return srcRgb == GL_SRC_ALPHA && dstRgb == GL_ONE_MINUS_SRC_ALPHA
            && (srcAlpha == GL_ONE || srcAlpha == GL_SRC_ALPHA) && dstAlpha == GL_ONE_MINUS_SRC_ALPHA
            && rgbEquation == GL_FUNC_ADD && alphaEquation == GL_FUNC_ADD;
    }

    void applyColor()
    {
        if (!glColorKnown_ || !sameColor(glColor_, color_)) {
            Canvas3D::setDiffuse(color_);
            glColor_ = color_;
            glColorKnown_ = true;
        }
    }

    GLuint glBound_ = 0, expectedBound_ = 0;
    bool texturing_ = false;
    bool blendSwitch_ = false, blending_ = true, combining_ = false;
    Collections3d::Color color_, glColor_;
    bool glColorKnown_ = false;
    GLfloat normal_[4] = {0, 0, 1, 0};
    int lastSphere_ = 0;
    GLfloat texCoord_[4] = {0, 0, 0, 1};
    GLfloat glTexCoord_[4] = {0, 0, 0, 1};
    bool glTexCoordKnown_ = true;
};

} // namespace

bool Canvas3D::isOpaqueTexture(unsigned int id) const
{
    return id != 0 && std::find(opaqueTextures_.begin(), opaqueTextures_.end(), id) != opaqueTextures_.end();
}

void Canvas3D::drawRetained()
{
    stats = FrameStats();
    const std::vector<Collections3d::Object>& objects = world.scene.objects;
    if (objects.empty())
        return;

    Frustum frustum;
    frustum.setFromGL(!depthClampEnabled());
    PassState state;
    state.begin();
    bool inPass = false;
    auto openPass = [&] {
        if (!inPass)
            internals_->geometry.beginPass();
        inPass = true;
    };

    // The image a surface or a model part shows, loaded through the cache as
    // the immediate stream does (with its messages); 0 when it has none or
    // it failed.
    auto resolveImage = [&](const std::string& path, int variant) -> GLuint {
        const std::size_t known = textures.size();
        const int index = loadCanvasTexture(path, variant);
        if (textures.size() != known)
            state.bound(textures.back().id, true);
        if (index < 0) {
            applyCanvasTexture(index);  // reports, turns texturing off
            state.texturingOff();
            return 0;
        }
        const GLuint id = textures[static_cast<std::size_t>(index)].id;
        state.bound(id, false);
        return id;
    };

    for (const Collections3d::Object& object : objects) {
        const Collections3d::Texture* surface = object.texture.get();
        const bool ownImage = surface && surface->hasTexture();
        const GLuint image = ownImage ? resolveImage(surface->path, surface->variant) : 0;
        state.color(surfaceColor(surface));

        const Collections3d::Mesh* mesh = object.mesh.get();
        const Collections3d::Transform& t = object.transform;
        if (dynamic_cast<const Collections3d::Cube*>(mesh)) {
            // The cube's stream ends on the right face's last corner.
            state.normal(1, 0, 0);
            if (ownImage)
                state.texCoord(0, 1);
            const Extents e = cubeExtents(t);
            if (frustum.outside(t.position.x, t.position.y, t.position.z, e.x, e.y, e.z)) {
                ++stats.culled;
                continue;
            }
            state.prepare(image, isOpaqueTexture(image));
            openPass();
            glPushMatrix();
            multiplyTransform(t);
            internals_->geometry.drawCube(ownImage);
            if (ownImage)
                state.texCoordsSent();
            glPopMatrix();
            ++stats.drawn;
        } else if (auto sphere = dynamic_cast<const Collections3d::Sphere*>(mesh)) {
            const int n = sphere->resolution;
            if (n > 0) {
                state.sphereNormal(n);
                const Extents e = radiusExtents(t, 1);
                if (frustum.outside(t.position.x, t.position.y, t.position.z, e.x, e.y, e.z)) {
                    ++stats.culled;
                    continue;
                }
                state.prepare(image, isOpaqueTexture(image));
                state.prepareCurrentTexCoord();
                openPass();
                glPushMatrix();
                multiplyTransform(t);
                if (!internals_->geometry.drawSphere(n))
                    emitSphere(n);
                glPopMatrix();
            }
            ++stats.drawn;
        } else if (auto model = dynamic_cast<const Collections3d::Model*>(mesh)) {
            const std::shared_ptr<const Collections3d::ModelData> data = model->data();
            if (!data)
                continue;
            const Extents e = radiusExtents(t, data->radius);
            const bool visible = !frustum.outside(t.position.x, t.position.y, t.position.z, e.x, e.y, e.z);
            if (visible) {
                openPass();
                glPushMatrix();
                multiplyTransform(t);
            }
            for (const Collections3d::ModelPart& part : data->parts) {
                // Part images are looked up even out of view, as the
                // immediate stream does, so their messages stay the same.
                const GLuint partImage = ownImage ? image : part.texturePath.empty() ? 0 : resolveImage(part.texturePath, 0);
                state.color(modelPartColor(part, surface));
                if (!part.indices.empty()) {
                    const Collections3d::ModelVertex& last = part.vertices[part.indices.back()];
                    state.normal(last.nx, last.ny, last.nz);
                    if (part.hasTexCoords)
                        state.texCoord(last.u, last.v);
                }
                if (!visible)
                    continue;
                state.prepare(partImage, isOpaqueTexture(partImage));
                if (!part.hasTexCoords)
                    state.prepareCurrentTexCoord();
                if (!internals_->geometry.drawModelPart(part, part.hasTexCoords))
                    emitModelPart(part);
                if (part.hasTexCoords)
                    state.texCoordsSent();
            }
            if (visible) {
                glPopMatrix();
                ++stats.drawn;
            } else {
                ++stats.culled;
            }
        }
    }

    if (inPass)
        internals_->geometry.endPass();
    if (const int n = state.lastSphere()) {
        const SphereVertex last = lastSphereVertex(n);
        state.normal(last.nx, last.ny, last.nz);
    }
    state.end();
}
