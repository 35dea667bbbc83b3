// Drawing a view's billboards and particles (frame/sprites.h): after the
// scene's objects, farthest batch first, depth-tested against the scene but
// writing no depth, so that they never cut holes in one another. Both
// renderers draw the same list; they differ only in how the vertices reach GL.
#pragma once

#include "frame/sprite_list.h"

#include <cstddef>

/// Draws the list in immediate mode (the reference).
void drawSpritesImmediate(const SpriteList& list);

/// GL buffers the retained renderer streams the corners through: one
/// vertex buffer, refilled every frame and grown as needed, and one index
/// buffer of the squares' triangles, made once for as many squares as were
/// ever drawn. Needs the window's GL context for every call.
class SpriteBuffers {
public:
    SpriteBuffers() = default;
    SpriteBuffers(const SpriteBuffers&) = delete;
    SpriteBuffers& operator=(const SpriteBuffers&) = delete;

    /// Draws the list, one call a batch.
    void draw(const SpriteList& list);

private:
    unsigned int vertexBuffer_ = 0;
    unsigned int indexBuffer_ = 0;
    std::size_t vertexBytes_ = 0;   // room in the vertex buffer
    std::size_t squares_ = 0;       // squares the index buffer covers
};
