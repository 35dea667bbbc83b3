#include <brasslark/particles.h>

#include <algorithm>
#include <cmath>

namespace Collections3d {

namespace {

// Particles are placed in float arithmetic, with π rounded to float.
constexpr float kPiF = static_cast<float>(kPi);
static_assert(kPiF == 3.14159265358979f);
constexpr std::size_t kMostParticles = 1000000;

// xorshift32: small, fast and the same on every machine, so that a seed
// gives the same particles everywhere.
float random01(std::uint32_t& state)
{
    if (state == 0)
        state = 0x9e3779b9u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state >> 8) * (1.f / 16777216.f);
}


v3f startPosition(const Emitter& e, std::uint32_t& state)
{
    switch (e.shape) {
    case EmitterShape::Box: {
        const float x = random01(state) * 2 - 1, y = random01(state) * 2 - 1, z = random01(state) * 2 - 1;
        return e.position + v3f{x * e.extent.x, y * e.extent.y, z * e.extent.z};
    }
    case EmitterShape::Sphere: {
        // Evenly in the ball: a direction evenly on the sphere, the radius
        // by the cube root of an even number.
        const float z = random01(state) * 2 - 1;
        const float angle = random01(state) * 2 * kPiF;
        const float ring = std::sqrt(std::max(0.f, 1 - z * z));
        const float r = e.extent.x * std::cbrt(random01(state));
        return e.position + v3f{ring * std::cos(angle), z, ring * std::sin(angle)} * r;
    }
    case EmitterShape::Point: break;
    }
    return e.position;
}

// A direction evenly within `spread` degrees of the velocity, at its speed.
v3f startVelocity(const Emitter& e, std::uint32_t& state)
{
    const float speed = length(e.velocity);
    const float u = random01(state), v = random01(state);
    if (!(speed > 0) || !std::isfinite(speed))
        return {};
    const float spread = std::clamp(std::isfinite(e.spread) ? e.spread : 0.f, 0.f, 180.f) * kPiF / 180.f;
    const v3f axis = e.velocity / speed;
    // Evenly over the cap: the cosine of the angle to the axis is even.
    const float cosine = 1 - u * (1 - std::cos(spread));
    const float sine = std::sqrt(std::max(0.f, 1 - cosine * cosine));
    const float around = v * 2 * kPiF;
    const v3f helper = std::fabs(axis.y) < 0.9f ? v3f{0, 1, 0} : v3f{1, 0, 0};
    const v3f side = normalize(cross(axis, helper));
    const v3f other = cross(axis, side);
    return (axis * cosine + side * (sine * std::cos(around)) + other * (sine * std::sin(around))) * speed;
}

// New particles from the emitter's shape, each taking its start from the
// random state in turn.
void letOut(Emitter& e, std::size_t count)
{
    if (count > 0 && !e.seedTaken) {
        e.seedTaken = true;
        if (Emitter::engineSeed != 0) {
            // The seed through a multiply-xorshift, so that near engine seeds start far apart.
            std::uint32_t mix = Emitter::engineSeed * 0x9e3779b1u;
            mix ^= mix >> 15;
            e.seed ^= mix;
            // xorshift never leaves 0: every particle would start alike.
            if (e.seed == 0)
                e.seed = 1;
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        Particle p;
        p.position = startPosition(e, e.seed);
        p.velocity = startVelocity(e, e.seed);
        p.life = e.lifetime;
        e.particles.push_back(p);
    }
}

} // namespace

std::uint32_t Emitter::engineSeed = 0;

std::size_t Emitter::capacity() const
{
    return maxParticles > 0 ? std::min(static_cast<std::size_t>(maxParticles), kMostParticles) : 0;
}

void Emitter::clear()
{
    particles.clear();
    pending = 0;
}

void Emitter::step(float seconds)
{
    if (!(seconds > 0) || !std::isfinite(seconds))
        return;
    const v3f pull = gravity * seconds;
    for (std::size_t i = 0; i < particles.size();) {
        Particle& p = particles[i];
        p.age += seconds;
        if (!(p.age < p.life)) {
            // Order does not matter: alpha-blended particles are sorted when drawn.
            p = particles.back();
            particles.pop_back();
            continue;
        }
        p.velocity += pull;
        p.position += p.velocity * seconds;
        ++i;
    }

    const std::size_t most = capacity();
    if (particles.size() > most)
        particles.resize(most);
    if (!emitting || !(rate > 0) || !std::isfinite(rate) || !(lifetime > 0) || !isFinite(position)) {
        pending = 0;
        return;
    }
    pending += rate * seconds;
    const float whole = std::floor(pending);
    pending -= whole;
    const std::size_t room = most - particles.size();
    // More than there is room for are not owed later: a full emitter waits.
    const std::size_t count = whole < static_cast<float>(room) ? static_cast<std::size_t>(whole) : room;
    letOut(*this, count);
}

std::size_t Emitter::burst(int count)
{
    if (count < 1 || !(lifetime > 0) || !isFinite(position))
        return 0;
    const std::size_t most = capacity();
    const std::size_t room = particles.size() < most ? most - particles.size() : 0;
    const std::size_t out = std::min(static_cast<std::size_t>(count), room);
    letOut(*this, out);
    return out;
}

} // namespace Collections3d
