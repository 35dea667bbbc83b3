/*
 * Rebuilds one view's list of camera-facing squares from the scene's billboards and then its
 * emitters. Each visible billboard, and each visible emitter that has particles, becomes one
 * batch, whose corners are a run in a single shared vertex array found by first and count. Batches
 * outside the view volume stay in the list but add no corners. Particles are ordered inside their
 * own batch, and a last sort orders whole batches by depth, moving the records and leaving the
 * corners where they were written.
 */
#include "canvas3d/view_sprites.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace c3 = Collections3d;

namespace {

// The camera's axes: squares are laid along right and up, ordered along forward.
struct Facing {
    v3f eye, right, up, forward;
};

// Does not clamp t, so callers pass 0 to 1; a channel going from 0.2 to 1.0 at t 0.25 gives 0.4.
c3::Color mix(const c3::Color& a, const c3::Color& b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Writes the four corners of a square at `centre`, counter-clockwise as the
// camera sees it, with the image upright.
void putSquare(SpriteVertex* out, v3f centre, v3f across, v3f upward, const c3::Color& c)
{
    // across and upward are half edges, so the square is twice as long each way.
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

} // namespace

void buildSprites(SpriteList& list, const c3::Scene& scene, const c3::Camera& camera, const c3::Fog& fog,
    const Frustum* view, std::vector<std::pair<float, std::uint32_t>>& order)
{
    std::vector<SpriteBatch>& batches = list.batches;
    std::vector<SpriteVertex>& vertices = list.vertices;
    batches.clear();
    vertices.clear();
    list.fogged = fog.mode != c3::FogMode::Off;
    list.fogColor = fog.color;
    const Facing facing{camera.position, camera.right(), camera.up(), camera.forward()};
    // Depth is measured along forward, not straight to the eye: a point 3 to the right and 4 ahead
    // has depth 4, not 5. Behind the eye it is negative.
    auto depthOf = [&](v3f p) { return dot(p - facing.eye, facing.forward); };

    for (const c3::Billboard& board : scene.billboards) {
        if (!board.visible)
            continue;
        SpriteBatch batch;
        // An index rather than a pointer, because later growth of the array may move the corners.
        batch.first = static_cast<std::uint32_t>(vertices.size());
        // Points at the scene's own string, so the list holds only while the scene's billboards
        // stay in place.
        batch.image = board.image.empty() ? nullptr : &board.image;
        batch.additive = board.blending == c3::Blending::Additive;
        batch.depth = depthOf(board.position);
        if (view) {
            // Whatever way it turns, it stays within half its diagonal.
            const double reach = 0.5 * std::sqrt(double(board.width) * board.width + double(board.height) * board.height);
            batch.inView = !view->outside(board.position.x, board.position.y, board.position.z, reach, reach, reach);
        }
        if (batch.inView) {
            vertices.resize(vertices.size() + 4);
            putSquare(&vertices[batch.first], board.position, facing.right * (board.width / 2), facing.up * (board.height / 2),
                board.color);
            batch.count = 4;
        }
        batches.push_back(batch);
    }

    for (const c3::Emitter& emitter : scene.emitters) {
        // The box below starts from the first particle, so an empty emitter must not get that far.
        if (!emitter.visible || emitter.particles.empty())
            continue;
        SpriteBatch batch;
        batch.first = static_cast<std::uint32_t>(vertices.size());
        batch.image = emitter.image.empty() ? nullptr : &emitter.image;
        batch.additive = emitter.blending == c3::Blending::Additive;
        // The box round every particle, grown by the largest square's half diagonal.
        v3f low = emitter.particles.front().position, high = low;
        for (const c3::Particle& p : emitter.particles) {
            // fmin and fmax pass over a NaN when the other value is a number, so one broken
            // position does not spoil the box.
            low = {std::fmin(low.x, p.position.x), std::fmin(low.y, p.position.y), std::fmin(low.z, p.position.z)};
            high = {std::fmax(high.x, p.position.x), std::fmax(high.y, p.position.y), std::fmax(high.z, p.position.z)};
        }
        const v3f centre = (low + high) * 0.5f;
        batch.depth = depthOf(centre);
        if (view) {
            // 0.7072 is half the square root of 2, rounded up. A particle's size stays between the
            // start and end sizes, so the larger magnitude bounds them all: sizes 2 and 4 give
            // about 2.83.
            const double grow = 0.7072 * std::fmax(std::fabs(emitter.startSize), std::fabs(emitter.endSize));
            batch.inView = !view->outside(centre.x, centre.y, centre.z, (high.x - low.x) / 2.0 + grow,
                (high.y - low.y) / 2.0 + grow, (high.z - low.z) / 2.0 + grow);
        }
        if (!batch.inView) {
            batches.push_back(batch);
            continue;
        }
        const std::size_t count = emitter.particles.size();
        // Grown once for all the particles, since out points into the array and another resize
        // could leave it dangling.
        vertices.resize(vertices.size() + 4 * count);
        SpriteVertex* out = &vertices[batch.first];
        auto put = [&](const c3::Particle& p) {
            // A life of zero or less takes the end look instead of dividing by it. Age 1 of life 4
            // gives t 0.25, so sizes 2 to 6 give 3, a half edge of 1.5.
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
            order.resize(count);
            for (std::size_t i = 0; i < count; ++i)
                order[i] = {depthOf(emitter.particles[i].position), static_cast<std::uint32_t>(i)};
            // Farthest first; equal distances keep the list's order.
            std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
                // std::sort does not keep ties in order by itself, so the index decides: depths 5,
                // 9, 5 are drawn as particles 1, 0, 2.
                return a.first > b.first || (a.first == b.first && a.second < b.second);
            });
            for (const auto& entry : order)
                put(emitter.particles[entry.second]);
        }
        batch.count = static_cast<std::uint32_t>(4 * count);
        batches.push_back(batch);
    }
    // Farthest batch first; equal distances keep scene order.
    std::stable_sort(batches.begin(), batches.end(), [](const SpriteBatch& a, const SpriteBatch& b) { return a.depth > b.depth; });
}
