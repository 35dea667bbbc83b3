/*
 * Draws batches of textured or plain squares, blended over the scene, either corner by corner or
 * from GL buffers. Both routes leave early when no batch has vertices, then run begin(), call
 * prepare() for each batch with vertices, and finish with glPopAttrib(). Batches go out in list
 * order, which blending depends on. Each square is four consecutive vertices in the list, turned
 * into two triangles by kSquareTriangleCorners.
 */
#define GL_GLEXT_PROTOTYPES
#include "render/sprites.h"

#include "gl/client_arrays.h"

#include <SFML/OpenGL.hpp>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace c3 = Collections3d;

namespace {

// Sets up for the batches and puts everything back after them.
void begin()
{
    // The fog bit is here because prepare() can change the fog colour from batch to batch.
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT | GL_FOG_BIT);
    glDisable(GL_LIGHTING);
    // Colour material would carry the last corner's colour into the material.
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void prepare(const SpriteList& list, const SpriteBatch& batch)
{
    glBlendFunc(GL_SRC_ALPHA, batch.additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    if (list.fogged) {
        // Additive sprites fade to black, since black adds nothing to the picture; with the list's
        // fog colour they would brighten the distance instead.
        const c3::Color& c = batch.additive ? c3::Color{0, 0, 0, 1} : list.fogColor;
        const GLfloat colour[4] = {c.r, c.g, c.b, c.a};
        glFogfv(GL_FOG_COLOR, colour);
    }
    if (batch.imageId != 0) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, batch.imageId);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

bool anything(const SpriteList& list)
{
    for (const SpriteBatch& batch : list.batches)
        if (batch.count > 0)
            return true;
    return false;
}

} // namespace

void drawSpritesImmediate(const SpriteList& list)
{
    if (!anything(list))
        return;
    begin();
    for (const SpriteBatch& batch : list.batches) {
        if (batch.count == 0)
            continue;
        prepare(list, batch);
        glBegin(GL_TRIANGLES);
        // Counts are in vertices: first 8 and count 8 give the squares at 8 and 12, twelve corners
        // in all.
        for (std::uint32_t square = batch.first; square < batch.first + batch.count; square += 4)
            for (std::uint32_t corner : kSquareTriangleCorners) {
                const SpriteVertex& v = list.vertices[square + corner];
                glColor4fv(&v.r);
                glTexCoord2fv(&v.s);
                glVertex3fv(&v.x);
            }
        glEnd();
    }
    glPopAttrib();
}

void SpriteBuffers::draw(const SpriteList& list)
{
    if (!anything(list))
        return;
    begin();
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // The corners go to GL once, in one piece; the squares' triangles are
    // indices made once.
    if (vertexBuffer_ == 0) {
        glGenBuffers(1, &vertexBuffer_);
        glGenBuffers(1, &indexBuffer_);
    }
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    const std::size_t bytes = list.vertices.size() * sizeof(SpriteVertex);
    // Room at least doubles when it runs out, so a slowly growing list seldom reallocates: 1000
    // bytes of room and 1200 needed give 2000.
    if (bytes > vertexBytes_) {
        vertexBytes_ = std::max(bytes, 2 * vertexBytes_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexBytes_), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), list.vertices.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    const std::size_t squares = list.vertices.size() / 4;
    // The index pattern depends only on the square's number, so it is rebuilt only for more
    // squares than it covers. Square 2 takes indices 12 to 17, which point at vertices 8 to 11.
    if (squares > squares_) {
        squares_ = std::max(squares, 2 * squares_);
        std::vector<std::uint32_t> indices(6 * squares_);
        for (std::size_t q = 0; q < squares_; ++q)
            for (std::size_t k = 0; k < 6; ++k)
                indices[6 * q + k] = static_cast<std::uint32_t>(4 * q + kSquareTriangleCorners[k]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
            GL_STATIC_DRAW);
    }
    glClientActiveTexture(GL_TEXTURE0);
    client_arrays::useOnly(false, true, true);
    // With a vertex buffer bound these pointers are byte offsets into it, so the bind above has to
    // come first.
    glColorPointer(4, GL_FLOAT, sizeof(SpriteVertex), reinterpret_cast<const void*>(offsetof(SpriteVertex, r)));
    glTexCoordPointer(2, GL_FLOAT, sizeof(SpriteVertex), reinterpret_cast<const void*>(offsetof(SpriteVertex, s)));
    glVertexPointer(3, GL_FLOAT, sizeof(SpriteVertex), reinterpret_cast<const void*>(offsetof(SpriteVertex, x)));
    for (const SpriteBatch& batch : list.batches) {
        if (batch.count == 0)
            continue;
        prepare(list, batch);
        // Four vertices become six indices: first 8 and count 8 draw 12 indices from index 12,
        // byte offset 48.
        const std::size_t firstIndex = batch.first / 4 * 6;
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch.count / 4 * 6), GL_UNSIGNED_INT,
            reinterpret_cast<const void*>(firstIndex * sizeof(std::uint32_t)));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glPopClientAttrib();
    glPopAttrib();
}
