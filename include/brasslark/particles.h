/// \file
/// Billboards and particles: images that always face the camera, alone
/// (Billboard) or in swarms an emitter lets out, moves and retires on every
/// fixed step (Emitter). Plain records; the 3D canvas draws them after the
/// scene's objects, unlit, depth-tested against the scene and never hiding
/// one another.
#pragma once

#include "color.h"
#include "math3d.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Collections3d {

/// How a billboard or a particle mixes with what is behind it.
enum class Blending {
    Alpha,      ///< covers in proportion to its alpha; drawn back to front
    Additive,   ///< adds its colour times its alpha (fire, sparks, glows)
};

/// An image standing in the world that always turns its face to the camera.
struct Billboard {
    /// A name for the game's own use.
    std::string name = "billboard";
    /// World position of its centre.
    v3f position;
    /// Size across, in world units.
    float width = 1;
    /// Size up the view, in world units.
    float height = 1;
    /// Multiplies the image; the alpha fades the whole billboard.
    Color color;
    /// Image file (through the 3D canvas's texture cache); empty draws a
    /// plain rectangle in `color`. A missing image is reported once and the
    /// billboard drawn without it.
    std::string image;
    /// How it mixes with what is behind it.
    Blending blending = Blending::Alpha;
    /// Drawn at all.
    bool visible = true;
};

/// Where an emitter lets new particles out.
enum class EmitterShape {
    Point,    ///< at the emitter's position
    Box,      ///< anywhere in the box of half sizes `extent` about the position
    Sphere,   ///< anywhere in the ball of radius `extent.x` about the position
};

/// One live particle.
struct Particle {
    v3f position;      ///< world position
    v3f velocity;      ///< world units per second
    float age = 0;     ///< seconds since it was let out
    float life = 1;    ///< seconds it lives in all
};

/// A particle system: lets particles out at a rate, moves them under
/// gravity and retires them at the end of their lifetime. Each particle is
/// a square image facing the camera whose colour and size go from the start
/// values to the end values over its life. Advanced by step() (the 3D
/// canvas's update() steps every emitter of its scene once per fixed step);
/// drawn in one batch per emitter, skipped when its particles lie wholly
/// out of view.
struct Emitter {
    /// A name for the game's own use and for Scene::findEmitter().
    std::string name = "emitter";
    /// Where new particles appear.
    EmitterShape shape = EmitterShape::Point;
    /// World position of the emitter's centre.
    v3f position;
    /// Box: half sizes along x, y, z; sphere: the radius is `extent.x`.
    v3f extent{1, 1, 1};
    /// New particles per second (a fraction left over carries to the next step).
    float rate = 20;
    /// Seconds each particle lives.
    float lifetime = 2;
    /// Starting velocity, world units per second.
    v3f velocity{0, 1, 0};
    /// Degrees: each particle starts in a direction within this angle of
    /// `velocity` (evenly over that cone), at the same speed. 0 sends all
    /// the same way, 180 every way.
    float spread = 15;
    /// Acceleration on every particle, world units per second squared.
    v3f gravity;
    /// Colour at birth.
    Color startColor;
    /// Colour at the end of life (reached evenly over the lifetime).
    Color endColor{1, 1, 1, 0};
    /// Size across at birth, world units.
    float startSize = 0.2f;
    /// Size across at the end of life.
    float endSize = 0.2f;
    /// Image of every particle; empty draws plain squares. A missing image
    /// is reported once and the particles drawn without it.
    std::string image;
    /// How particles mix with what is behind them.
    Blending blending = Blending::Alpha;
    /// Most particles alive at once (memory is bounded by it); new ones wait
    /// while it is reached. Taken as at most 1,000,000.
    int maxParticles = 1000;
    /// Lets new particles out; the live ones go on either way.
    bool emitting = true;
    /// Drawn at all.
    bool visible = true;
    /// Random state: the same seed and settings give the same particles.
    std::uint32_t seed = 1;
    /// Mixed into every emitter's `seed` when it first lets particles out;
    /// 0 (the default) changes nothing. The engine sets it from Engine::seed.
    static std::uint32_t engineSeed;
    /// The live particles, in no particular order.
    std::vector<Particle> particles;
    /// The fraction of a particle owed to the next step.
    float pending = 0;
    /// Whether `engineSeed` has been mixed into `seed` (done when the
    /// emitter first lets particles out).
    bool seedTaken = false;

    /// Advances the emitter by `seconds`: ages, moves and retires the live
    /// particles, then lets out new ones for the time that passed. Nothing
    /// happens for a step that is not a positive finite number.
    void step(float seconds);
    /// Lets out `count` particles at once, as step() lets them out (from the
    /// emitter's shape, in directions within `spread`, from the same random
    /// state), whether or not `emitting` is set: an explosion, a puff of
    /// dust. No more than capacity() leaves room for; nothing for a count
    /// below 1, a lifetime that is not positive or a position that is not
    /// finite. Returns how many were let out.
    std::size_t burst(int count);
    /// Retires every particle at once.
    void clear();
    /// The most particles this emitter keeps (maxParticles within 0..1,000,000).
    std::size_t capacity() const;
};

} // namespace Collections3d
