/*
 * Keeps the cube and each sphere resolution in GL buffer objects, so that drawing one takes a
 * single call. A pass runs beginPass, then drawCube and drawSphere as needed, then endPass; both
 * draws build a missing shape on first use and go through bindArrays, which skips set-up already
 * in place. That skipping relies on the recorded bindings matching GL's, so code that binds or
 * deletes a buffer during a pass also updates or clears the record. Spheres share a byte budget,
 * which evictFor defends by freeing old ones. The macro must precede the GL headers, because
 * glext.h declares the buffer functions only when it is defined.
 */
#define GL_GLEXT_PROTOTYPES
#include "retained.h"

#include "canvas3d.h"

#include <SFML/OpenGL.hpp>
#include <GL/glext.h>

#include <cstdint>
#include <vector>

namespace {

// Interleaved cube vertex: normal, texture coordinate, position.
struct CubeVertex {
    GLfloat n[3];
    GLfloat st[2];
    GLfloat p[3];
};

// The immediate-mode cube's stream, one vertex per corner with its face's normal.
std::vector<CubeVertex> cubeVertices()
{
    struct Face {
        GLfloat normal[3];
        GLfloat corners[4][3];
    };
    // Corners run counter-clockwise seen from outside the box, so the winding agrees with the
    // outward normal on all six faces.
    static const Face faces[6] = {
        {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
        {{0, 0, -1}, {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}},
        {{0, 1, 0}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}},
        {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
        {{-1, 0, 0}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
        {{1, 0, 0}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}},
    };
    // Indexed by corner position within a face, so reordering a face's corners also turns its
    // image.
    static const GLfloat texCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<CubeVertex> out;
    // The box's 8 corners become 6 x 4 = 24 vertices, because a corner needs a different normal on
    // each face it touches.
    for (const Face& face : faces)
        for (int corner = 0; corner < 4; ++corner)
            out.push_back({{face.normal[0], face.normal[1], face.normal[2]},
                {texCoords[corner][0], texCoords[corner][1]},
                {face.corners[corner][0], face.corners[corner][1], face.corners[corner][2]}});
    return out;
}

constexpr GLsizei kCubeStride = sizeof(CubeVertex);
constexpr GLsizei kSphereStride = sizeof(Canvas3D::SphereVertex);

// Buffer bytes a sphere of n bands takes, before building it.
std::size_t sphereBytesFor(long long n)
{
    // Worked in long long because the products outgrow 32 bits: 12 * n * n passes 4 billion at n =
    // 20000. For n = 16 there are 17 * 33 = 561 corners and 3072 indices, so 561 * 24 + 3072 * 2 =
    // 19608 bytes.
    const long long corners = (n + 1) * (2 * n + 1);
    const long long indices = 12 * n * n;
    // Must match the choice in buildSphere, or the budget check would use a wrong size. The switch
    // falls between n = 180 (65341 corners) and n = 181 (66066).
    const long long indexSize = corners <= 65536 ? 2 : 4;
    return static_cast<std::size_t>(corners * kSphereStride + indices * indexSize);
}

} // namespace

void RetainedGeometry::beginPass()
{
    // A new number makes shapes drawn in earlier passes evictable again.
    ++pass_;
    inPass_ = true;
    boundBuffer_ = 0;
    boundIndexBuffer_ = 0;
    // Mirrors the glDisableClientState call for texture coordinates below; the two must agree,
    // since bindArrays only acts on a difference.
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
    // Without a matching push, the pop below would underflow GL's client attribute stack.
    if (!inPass_)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glPopClientAttrib();
    inPass_ = false;
}

void RetainedGeometry::bindArrays(unsigned int vertexBuffer, bool withTexCoords)
{
    const bool cube = vertexBuffer == cubeBuffer_;
    if (boundBuffer_ != vertexBuffer) {
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        if (cube) {
            glNormalPointer(GL_FLOAT, kCubeStride, reinterpret_cast<const void*>(offsetof(CubeVertex, n)));
            glTexCoordPointer(2, GL_FLOAT, kCubeStride, reinterpret_cast<const void*>(offsetof(CubeVertex, st)));
            glVertexPointer(3, GL_FLOAT, kCubeStride, reinterpret_cast<const void*>(offsetof(CubeVertex, p)));
        } else {
            glNormalPointer(GL_FLOAT, kSphereStride, reinterpret_cast<const void*>(offsetof(Canvas3D::SphereVertex, nx)));
            glVertexPointer(3, GL_FLOAT, kSphereStride, reinterpret_cast<const void*>(offsetof(Canvas3D::SphereVertex, x)));
        }
        boundBuffer_ = vertexBuffer;
    }
    // Tracked apart from the buffer, since consecutive cubes can share it while only some are
    // textured.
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
        const std::vector<CubeVertex> vertices = cubeVertices();
        glGenBuffers(1, &cubeBuffer_);
        glBindBuffer(GL_ARRAY_BUFFER, cubeBuffer_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(CubeVertex)), vertices.data(),
            GL_STATIC_DRAW);
        boundBuffer_ = 0;  // pointers not set up for it yet
    }
    bindArrays(cubeBuffer_, withTexCoords);
    // Quads, as the immediate stream sends them, so GL splits each face along
    // the same diagonal.
    glDrawArrays(GL_QUADS, 0, 24);
}

void RetainedGeometry::buildSphere(int resolution, SphereShape& shape)
{
    std::vector<Canvas3D::SphereVertex> vertices;
    std::vector<std::uint32_t> indices;
    Canvas3D::indexedSphere(resolution, vertices, indices);

    glGenBuffers(1, &shape.vertexBuffer);
    glGenBuffers(1, &shape.indexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, shape.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Canvas3D::SphereVertex)),
        vertices.data(), GL_STATIC_DRAW);
    // The array pointers still refer to the previous buffer, so bindArrays has to set them up
    // anew. The index buffer has no pointers and can be recorded as bound straight away.
    boundBuffer_ = 0;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, shape.indexBuffer);
    boundIndexBuffer_ = shape.indexBuffer;
    // With 65536 vertices the highest index is 65535, the largest a 16-bit index can hold.
    if (vertices.size() <= 65536) {
        const std::vector<std::uint16_t> narrow(indices.begin(), indices.end());
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(narrow.size() * sizeof(std::uint16_t)),
            narrow.data(), GL_STATIC_DRAW);
        shape.indexType = GL_UNSIGNED_SHORT;
        shape.bytes = vertices.size() * sizeof(Canvas3D::SphereVertex) + narrow.size() * sizeof(std::uint16_t);
    } else {
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
            indices.data(), GL_STATIC_DRAW);
        shape.indexType = GL_UNSIGNED_INT;
        shape.bytes = vertices.size() * sizeof(Canvas3D::SphereVertex) + indices.size() * sizeof(std::uint32_t);
    }
    shape.indexCount = static_cast<int>(indices.size());
}

void RetainedGeometry::evictFor(std::size_t bytes)
{
    // Least recently drawn first; nothing drawn in this pass goes.
    while (sphereBytes_ + bytes > budgetBytes) {
        auto oldest = spheres_.end();
        for (auto it = spheres_.begin(); it != spheres_.end(); ++it)
            if (it->second.lastPass != pass_ && (oldest == spheres_.end() || it->second.lastPass < oldest->second.lastPass))
                oldest = it;
        // Everything left was drawn in this pass, so the budget may still be exceeded; drawSphere
        // checks again after the call.
        if (oldest == spheres_.end())
            return;
        const GLuint names[2] = {oldest->second.vertexBuffer, oldest->second.indexBuffer};
        glDeleteBuffers(2, names);
        sphereBytes_ -= oldest->second.bytes;
        // GL may hand a deleted name out again, and a stale record would make bindArrays skip the
        // set-up for the new buffer.
        if (boundBuffer_ == names[0])
            boundBuffer_ = 0;
        if (boundIndexBuffer_ == names[1])
            boundIndexBuffer_ = 0;
        spheres_.erase(oldest);
    }
}

bool RetainedGeometry::drawSphere(int resolution)
{
    // Nothing to draw counts as success, so the caller doesn't fall back to immediate mode.
    if (resolution <= 0)
        return true;
    auto found = spheres_.find(resolution);
    if (found == spheres_.end()) {
        const std::size_t bytes = sphereBytesFor(resolution);
        // Tested before evicting, so a sphere that could never fit doesn't flush the others.
        if (bytes > budgetBytes)
            return false;
        evictFor(bytes);
        if (sphereBytes_ + bytes > budgetBytes)
            return false;
        SphereShape shape;
        buildSphere(resolution, shape);
        sphereBytes_ += shape.bytes;
        found = spheres_.emplace(resolution, shape).first;
    }
    SphereShape& shape = found->second;
    // Marks the shape as used, which protects it from evictFor until the next pass.
    shape.lastPass = pass_;
    bindArrays(shape.vertexBuffer, false);
    if (boundIndexBuffer_ != shape.indexBuffer) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, shape.indexBuffer);
        boundIndexBuffer_ = shape.indexBuffer;
    }
    // With an element buffer bound, the null pointer means offset 0 in that buffer.
    glDrawElements(GL_TRIANGLES, shape.indexCount, shape.indexType, nullptr);
    return true;
}
