/*
 * Keeps shapes in GL buffers from one pass to the next, so that drawing one again needs only
 * bindings and a single draw call. draw() looks a shape up by key, has refresh() rewrite a changed
 * pose, has release() drop a stale copy and store() upload a missing one, then sets the arrays and
 * draws. The draws belong between beginPass() and endPass(), since the remembered bindings and
 * array switches hold only within a pass. Shapes marked bounded share a byte budget, which
 * evictFor() keeps by dropping those the current pass has not drawn.
 */
#define GL_GLEXT_PROTOTYPES
#include "gl/retained_geometry.h"

#include "gl/client_arrays.h"

#include <SFML/OpenGL.hpp>
#include <GL/glext.h>

#include <algorithm>
#include <vector>

namespace {

// While a buffer is bound, GL reads the pointer arguments of the array calls as byte offsets into
// it.
const void* offset(std::size_t bytes)
{
    return reinterpret_cast<const void*>(bytes);
}

GLenum glPrimitive(shapes::Primitive primitive)
{
    return primitive == shapes::Primitive::Quads ? GL_QUADS : GL_TRIANGLES;
}

} // namespace

void RetainedGeometry::beginPass()
{
    // A new pass number makes the shapes of earlier passes candidates for eviction again.
    ++pass_;
    inPass_ = true;
    // GL never hands out buffer name 0, so here it means "nothing set up" and the first draw binds
    // for certain.
    boundBuffer_ = 0;
    boundIndexBuffer_ = 0;
    texCoordArray_ = false;
    colorArray_ = false;
    // Whatever arrays earlier drawing (SFML's 2D layer) left enabled would
    // otherwise feed our draws; the whole client state comes back in endPass.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glClientActiveTexture(GL_TEXTURE0);
    client_arrays::useOnly(true, false, false);
}

void RetainedGeometry::endPass()
{
    if (!inPass_)
        return;
    // With a buffer left bound, later drawing from plain memory would have its addresses taken as
    // offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glPopClientAttrib();
    inPass_ = false;
}

void RetainedGeometry::bindArrays(const Stored& stored, bool withTexCoords)
{
    // Each pointer call captures the array buffer bound at that moment, so the bind comes first
    // and the pointers are skipped only while the same buffer stays current.
    if (boundBuffer_ != stored.vertexBuffer) {
        const shapes::Layout& l = stored.layout;
        glBindBuffer(GL_ARRAY_BUFFER, stored.vertexBuffer);
        glNormalPointer(GL_FLOAT, static_cast<GLsizei>(l.stride), offset(l.normal));
        // A negative offset marks a layout without texture coordinates; draw() then passes
        // withTexCoords as false, so the old pointer is not read.
        if (l.texCoord >= 0)
            glTexCoordPointer(2, GL_FLOAT, static_cast<GLsizei>(l.stride), offset(static_cast<std::size_t>(l.texCoord)));
        glVertexPointer(3, GL_FLOAT, static_cast<GLsizei>(l.stride), offset(l.position));
        boundBuffer_ = stored.vertexBuffer;
    }
    if (texCoordArray_ != withTexCoords) {
        if (withTexCoords)
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        else
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        texCoordArray_ = withTexCoords;
    }
}

// Gives every vertex the same colour through an array, or turns that array off when `color` is
// null. Runs after bindArrays(), because it binds boundBuffer_ again at the end.
void RetainedGeometry::bindColors(const Stored& stored, const Collections3d::Color* color)
{
    if (!color) {
        if (colorArray_)
            glDisableClientState(GL_COLOR_ARRAY);
        colorArray_ = false;
        return;
    }
    const Collections3d::Color& c = *color;
    const bool same = c.r == colorsOf_.r && c.g == colorsOf_.g && c.b == colorsOf_.b && c.a == colorsOf_.a;
    // colors_ holds colorsFilled_ copies of colorsOf_ and is refilled only where needed. After 24
    // red vertices, a red shape of 100 writes entries 24 to 99; a blue one of 24 then rewrites 0
    // to 23 and lowers colorsFilled_ to 24, though the vector keeps its size.
    if (!same || colorsFilled_ < stored.vertexCount) {
        if (colors_.size() < 4 * stored.vertexCount)
            colors_.resize(4 * stored.vertexCount);
        const std::size_t from = same ? colorsFilled_ : 0;
        for (std::size_t i = from; i < stored.vertexCount; ++i) {
            colors_[4 * i] = c.r;
            colors_[4 * i + 1] = c.g;
            colors_[4 * i + 2] = c.b;
            colors_[4 * i + 3] = c.a;
        }
        colorsOf_ = c;
        colorsFilled_ = same ? std::max(colorsFilled_, stored.vertexCount) : stored.vertexCount;
    }
    // The colours come from memory, the rest from the shape's buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Set on every call, since the resize above may have moved the memory.
    glColorPointer(4, GL_FLOAT, 0, colors_.data());
    glBindBuffer(GL_ARRAY_BUFFER, boundBuffer_);
    if (!colorArray_)
        glEnableClientState(GL_COLOR_ARRAY);
    colorArray_ = true;
}

RetainedGeometry::Stored* RetainedGeometry::find(const shapes::StorageKey& key)
{
    auto found = stored_.find(key);
    if (found == stored_.end())
        return nullptr;
    // Marks the shape as used in this pass, which keeps evictFor() from removing it.
    found->second.lastPass = pass_;
    return &found->second;
}

// Uploads a shape whose key must not be in the map yet: emplace would keep the old entry and the
// new buffers would be lost. Returns null when a bounded shape does not fit the budget.
RetainedGeometry::Stored* RetainedGeometry::store(const shapes::Shape& shape)
{
    Stored stored;
    stored.bounded = shapes::bounded(shape);
    stored.bytes = shapes::storageBytes(shape);
    if (stored.bounded) {
        // Checked before building: a sphere of resolution in the thousands
        // would take hundreds of megabytes just to find out.
        if (stored.bytes > budgetBytes)
            return nullptr;
        evictFor(stored.bytes);
        // Still too much when the remaining bounded shapes were all drawn in this pass.
        if (storedBytes_ + stored.bytes > budgetBytes)
            return nullptr;
    }
    // The result may point into scratch_, so scratch_ is cleared only after the uploads.
    const shapes::Geometry g = shapes::storedGeometry(shape, scratch_);
    stored.lastPass = pass_;
    stored.stamp = shapes::stamp(shape);
    stored.indexSource = shape.part;
    stored.vertexBytes = g.vertexCount * g.layout.stride;
    stored.serial = shape.serial;
    stored.layout = g.layout;
    stored.primitive = glPrimitive(g.primitive);
    stored.count = static_cast<int>(g.drawCount());
    stored.vertexCount = g.vertexCount;
    glGenBuffers(1, &stored.vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, stored.vertexBuffer);
    // A nonzero stamp marks vertices that refresh() may write again, hence the dynamic hint.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(stored.vertexBytes), g.vertices,
        stored.stamp != 0 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    boundBuffer_ = 0;  // pointers not set up for it yet
    if (g.indices) {
        glGenBuffers(1, &stored.indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, stored.indexBuffer);
        boundIndexBuffer_ = stored.indexBuffer;
        if (g.vertexCount <= shapes::kNarrowVertices) {
            const std::vector<std::uint16_t> narrow(g.indices, g.indices + g.indexCount);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(narrow.size() * sizeof(std::uint16_t)),
                narrow.data(), GL_STATIC_DRAW);
            stored.indexType = GL_UNSIGNED_SHORT;
        } else {
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.indexCount * sizeof(std::uint32_t)), g.indices,
                GL_STATIC_DRAW);
            stored.indexType = GL_UNSIGNED_INT;
        }
    }
    // Geometry made for storing only (large spheres) is not kept twice.
    scratch_ = shapes::Scratch();
    if (stored.bounded) {
        storedBytes_ += stored.bytes;
        ++storedShapes_;
    }
    // Map nodes do not move, so the pointer holds until this entry is erased.
    return &stored_.emplace(shapes::storageKey(shape), stored).first->second;
}

void RetainedGeometry::evictFor(std::size_t bytes)
{
    // Least recently drawn first; nothing drawn in this pass goes.
    while (storedBytes_ + bytes > budgetBytes) {
        auto oldest = stored_.end();
        // Unbounded shapes are passed over: they are not counted in storedBytes_, so releasing
        // them would make no room. With a budget of 100 and 90 stored, a request for 20 evicts
        // until at most 80 remain.
        for (auto it = stored_.begin(); it != stored_.end(); ++it)
            if (it->second.bounded && it->second.lastPass != pass_
                && (oldest == stored_.end() || it->second.lastPass < oldest->second.lastPass))
                oldest = it;
        if (oldest == stored_.end())
            return;
        release(oldest);
    }
}

void RetainedGeometry::release(std::map<shapes::StorageKey, Stored>::iterator entry)
{
    const GLuint names[2] = {entry->second.vertexBuffer, entry->second.indexBuffer};
    glDeleteBuffers(names[1] ? 2 : 1, names);
    if (entry->second.bounded) {
        storedBytes_ -= entry->second.bytes;
        --storedShapes_;
    }
    // GL may reuse a deleted name. If it were still remembered, a new buffer of that name would
    // seem already set up and its pointers would be skipped.
    if (boundBuffer_ == names[0])
        boundBuffer_ = 0;
    if (names[1] && boundIndexBuffer_ == names[1])
        boundIndexBuffer_ = 0;
    stored_.erase(entry);
}

bool RetainedGeometry::refresh(Stored& stored, const shapes::Shape& shape)
{
    // The same buffer posed anew: its vertices written over in place. Other
    // vertices under the same key (a new pose cache where an old one was)
    // are stored afresh.
    const shapes::Geometry g = shapes::storedGeometry(shape, scratch_);
    // Only vertices are rewritten, so the index source and the byte size must both match what was
    // stored.
    if (stored.indexSource != shape.part || stored.vertexBytes != g.vertexCount * g.layout.stride)
        return false;
    glBindBuffer(GL_ARRAY_BUFFER, stored.vertexBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(stored.vertexBytes), g.vertices);
    boundBuffer_ = 0;  // the pointers are set up again before the draw
    stored.stamp = shapes::stamp(shape);
    return true;
}

// Returns false, with nothing drawn, when the shape cannot be stored within the budget; an empty
// shape counts as drawn.
bool RetainedGeometry::draw(const shapes::Shape& shape, bool withTexCoords, const Collections3d::Color* vertexColor)
{
    if (shapes::empty(shape))
        return true;
    const shapes::StorageKey key = shapes::storageKey(shape);
    Stored* stored = find(key);
    // A posed part's new pose is written over its old one; a game's arrays
    // that changed since they were stored lose their old copy first.
    if (stored && ((stored->stamp != shapes::stamp(shape) && !refresh(*stored, shape)) || stored->serial != shape.serial)) {
        release(stored_.find(key));
        stored = nullptr;
    }
    if (!stored)
        stored = store(shape);
    if (!stored)
        return false;
    bindArrays(*stored, withTexCoords && stored->layout.texCoord >= 0);
    bindColors(*stored, vertexColor);
    // Without indices the vertices are drawn in stored order, and count is a number of vertices.
    if (stored->indexBuffer == 0) {
        glDrawArrays(stored->primitive, 0, stored->count);
        return true;
    }
    if (boundIndexBuffer_ != stored->indexBuffer) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, stored->indexBuffer);
        boundIndexBuffer_ = stored->indexBuffer;
    }
    // The null pointer is offset 0 in the bound index buffer.
    glDrawElements(stored->primitive, stored->count, stored->indexType, nullptr);
    return true;
}
