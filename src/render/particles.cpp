/*
 * Turns a scene's billboards and particles into camera-facing squares and blends them over what GL
 * has already drawn. Building fills one corner list, four corners a square, and a list of batches
 * that point into it by index and end up sorted farthest first. Both draw paths take their state
 * and triangle corners from the same helpers, so they differ only in how corners reach GL.
 * Building records just an image's name; imageId has to be filled in before drawing, since a batch
 * whose id is 0 is drawn untextured.
 */
#define GL_GLEXT_PROTOTYPES
#include "render/particles.h"

#include "gl/client_arrays.h"
#include "gl/frustum.h"

#include <SFML/OpenGL.hpp>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace c3 = Collections3d;

namespace {

// The camera's axes: squares are laid along right and up, ordered along forward.
struct Facing {
    v3f eye, right, up, forward;
};

c3::Color mix(const c3::Color& a, const c3::Color& b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Writes the four corners of a square at `centre`, counter-clockwise as the
// camera sees it, with the image upright.
void putSquare(SpriteVertex* out, v3f centre, v3f across, v3f upward, const c3::Color& c)
{
    const v3f corners[4] = {centre - across - upward, centre + across - upward, centre + across + upward,
        centre - across + upward};
    static const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        SpriteVertex& v = out[k];
        v.r = c.r;
        v.g = c.g;
        v.b = c.b;
        v.a = c.a;
        v.s = st[k][0];
        v.t = st[k][1];
        v.x = corners[k].x;
        v.y = corners[k].y;
        v.z = corners[k].z;
    }
}

// The corners of a square's two triangles.
constexpr std::uint32_t kTriangleCorners[6] = {0, 1, 2, 0, 2, 3};

} // namespace

// Batches keep pointers to the image strings inside `scene`, so its billboards and emitters must
// stay where they are for as long as those pointers are used. Corners are addressed by index
// instead, because the list may move in memory as it grows.
void SpriteList::build(const c3::Scene& scene, const c3::Camera& camera, const c3::Fog& fog, const Frustum* view)
{
    batches.clear();
    vertices.clear();
    fogged = fog.mode != c3::FogMode::Off;
    fogColor = fog.color;
    const Facing facing{camera.position, camera.right(), camera.up(), camera.forward()};
    // Depth is measured along the view direction, not straight to the eye: with the eye at the
    // origin looking down -z, the point (3, 0, -5) has depth 5. Points behind the camera come out
    // negative.
    auto depthOf = [&](v3f p) { return dot(p - facing.eye, facing.forward); };

    for (const c3::Billboard& board : scene.billboards) {
        if (!board.visible)
            continue;
        SpriteBatch batch;
        batch.first = static_cast<std::uint32_t>(vertices.size());
        batch.image = board.image.empty() ? nullptr : &board.image;
        batch.additive = board.blending == c3::Blending::Additive;
        batch.depth = depthOf(board.position);
        if (view) {
            // Whatever way it turns, it stays within half its diagonal.
            const double reach = 0.5 * std::sqrt(double(board.width) * board.width + double(board.height) * board.height);
            batch.inView = !view->outside(board.position.x, board.position.y, board.position.z, reach, reach, reach);
        }
        // A billboard out of view is still listed, with a count of 0, which the draw loops skip.
        if (batch.inView) {
            vertices.resize(vertices.size() + 4);
            putSquare(&vertices[batch.first], board.position, facing.right * (board.width / 2), facing.up * (board.height / 2),
                board.color);
            batch.count = 4;
        }
        batches.push_back(batch);
    }

    for (const c3::Emitter& emitter : scene.emitters) {
        // Skipping empty emitters also makes the call to front() below valid.
        if (!emitter.visible || emitter.particles.empty())
            continue;
        SpriteBatch batch;
        batch.first = static_cast<std::uint32_t>(vertices.size());
        batch.image = emitter.image.empty() ? nullptr : &emitter.image;
        batch.additive = emitter.blending == c3::Blending::Additive;
        // The box round every particle, grown by the largest square's half diagonal.
        v3f low = emitter.particles.front().position, high = low;
        for (const c3::Particle& p : emitter.particles) {
            low = {std::fmin(low.x, p.position.x), std::fmin(low.y, p.position.y), std::fmin(low.z, p.position.z)};
            high = {std::fmax(high.x, p.position.x), std::fmax(high.y, p.position.y), std::fmax(high.z, p.position.z)};
        }
        const v3f centre = (low + high) * 0.5f;
        batch.depth = depthOf(centre);
        if (view) {
            // 0.7072 is half the square root of two, rounded up, so the box never falls short: a
            // square of side 2 reaches 1.4142 from its centre and the box grows by 1.4144. A
            // particle's size runs between the start and end sizes, so the larger magnitude covers
            // them all.
            const double grow = 0.7072 * std::fmax(std::fabs(emitter.startSize), std::fabs(emitter.endSize));
            batch.inView = !view->outside(centre.x, centre.y, centre.z, (high.x - low.x) / 2.0 + grow,
                (high.y - low.y) / 2.0 + grow, (high.z - low.z) / 2.0 + grow);
        }
        if (!batch.inView) {
            batches.push_back(batch);
            continue;
        }
        const std::size_t count = emitter.particles.size();
        vertices.resize(vertices.size() + 4 * count);
        // Taken only after the resize, which may move the list; nothing may be added to it while
        // `out` is in use.
        SpriteVertex* out = &vertices[batch.first];
        auto put = [&](const c3::Particle& p) {
            // Age becomes a fraction of life, held within 0 to 1, so an age of 3 in a life of 4
            // gives 0.75. A life of zero or less counts as finished, which avoids the division and
            // shows the end size and colour.
            const float t = p.life > 0 ? std::clamp(p.age / p.life, 0.f, 1.f) : 1.f;
            const float half = (emitter.startSize + (emitter.endSize - emitter.startSize) * t) / 2;
            putSquare(out, p.position, facing.right * half, facing.up * half, mix(emitter.startColor, emitter.endColor, t));
            out += 4;
        };
        if (batch.additive) {
            // Adding is the same in any order.
            for (const c3::Particle& p : emitter.particles)
                put(p);
        } else {
            // Sorting pairs of depth and index leaves the scene's own particle list untouched. The
            // index as tie-break makes the order fully determined, though std::sort itself is not
            // stable.
            order_.resize(count);
            for (std::size_t i = 0; i < count; ++i)
                order_[i] = {depthOf(emitter.particles[i].position), static_cast<std::uint32_t>(i)};
            // Farthest first; equal distances keep the list's order.
            std::sort(order_.begin(), order_.end(), [](const auto& a, const auto& b) {
                return a.first > b.first || (a.first == b.first && a.second < b.second);
            });
            for (const auto& entry : order_)
                put(emitter.particles[entry.second]);
        }
        batch.count = static_cast<std::uint32_t>(4 * count);
        batches.push_back(batch);
    }
    // Farthest batch first; equal distances keep scene order.
    std::stable_sort(batches.begin(), batches.end(), [](const SpriteBatch& a, const SpriteBatch& b) { return a.depth > b.depth; });
}

namespace {

// Sets up for the batches and puts everything back after them.
void begin()
{
    // The groups saved here cover all that is changed up to the matching glPopAttrib, including
    // the blend function, fog colour and texture binding set for each batch and the current colour
    // left by the corners.
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT | GL_FOG_BIT);
    glDisable(GL_LIGHTING);
    // Colour material would carry the last corner's colour into the material.
    glDisable(GL_COLOR_MATERIAL);
    // Turned off so that a square wound the other way still shows, as when a billboard has a
    // negative width.
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// Additive squares get black fog because fog replaces colour with distance, and adding black
// changes nothing. The fog colour is set again for each batch, as the two kinds can alternate in
// depth order.
void prepare(const SpriteList& list, const SpriteBatch& batch)
{
    glBlendFunc(GL_SRC_ALPHA, batch.additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    if (list.fogged) {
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

// Asked before any GL state is touched; batches may exist and still all be empty. A true answer
// also means the corner list is not empty.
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
        for (std::uint32_t square = batch.first; square < batch.first + batch.count; square += 4)
            for (std::uint32_t corner : kTriangleCorners) {
                const SpriteVertex& v = list.vertices[square + corner];
                // The pointer calls read on from the first member, so r to a, s to t and x to z
                // must stay adjacent floats in SpriteVertex. The position goes last because it is
                // what emits the vertex.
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
    // Grows to at least twice the old room, so a slowly rising count seldom reallocates. A corner
    // is 36 bytes and a square 144: with room for 10 squares (1440 bytes), 11 squares ask for 1584
    // and get 2880.
    if (bytes > vertexBytes_) {
        vertexBytes_ = std::max(bytes, 2 * vertexBytes_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexBytes_), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), list.vertices.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    const std::size_t squares = list.vertices.size() / 4;
    // The indices depend only on a square's number, so they are rewritten only when more squares
    // are needed. Square 1 gets 4, 5, 6, 4, 6, 7.
    if (squares > squares_) {
        squares_ = std::max(squares, 2 * squares_);
        std::vector<std::uint32_t> indices(6 * squares_);
        for (std::size_t q = 0; q < squares_; ++q)
            for (std::size_t k = 0; k < 6; ++k)
                indices[6 * q + k] = static_cast<std::uint32_t>(4 * q + kTriangleCorners[k]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
            GL_STATIC_DRAW);
    }
    glClientActiveTexture(GL_TEXTURE0);
    client_arrays::useOnly(false, true, true);
    // With a vertex buffer bound, these pointers are byte offsets into it, so the buffer must be
    // bound before they are set.
    glColorPointer(4, GL_FLOAT, sizeof(SpriteVertex), reinterpret_cast<const void*>(offsetof(SpriteVertex, r)));
    glTexCoordPointer(2, GL_FLOAT, sizeof(SpriteVertex), reinterpret_cast<const void*>(offsetof(SpriteVertex, s)));
    glVertexPointer(3, GL_FLOAT, sizeof(SpriteVertex), reinterpret_cast<const void*>(offsetof(SpriteVertex, x)));
    for (const SpriteBatch& batch : list.batches) {
        if (batch.count == 0)
            continue;
        prepare(list, batch);
        // Four corners become six indices. A batch starting at corner 8 skips two squares, so it
        // starts at index 12, byte 48. This relies on corners being added in fours.
        const std::size_t firstIndex = batch.first / 4 * 6;
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch.count / 4 * 6), GL_UNSIGNED_INT,
            reinterpret_cast<const void*>(firstIndex * sizeof(std::uint32_t)));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glPopClientAttrib();
    glPopAttrib();
}
