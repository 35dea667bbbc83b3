/*
 * Finds the keys around a time, interpolates between them, and builds node placements from the
 * results. locate picks the key span that both samplers use, and the track's interpolation then
 * decides between holding, a line or arc, and a Hermite curve. animationLocals starts from the
 * rest placements and lets each channel overwrite what its tracks cover, so an empty track keeps
 * the rest value. Times must already have been through placeTime, since locate holds the end keys
 * and knows nothing of looping. blendLocals then mixes two such sets, and compose turns a
 * placement into a matrix.
 */
#include "anim/sampling.h"

#include <algorithm>
#include <cmath>

namespace anim {

namespace c3 = Collections3d;

namespace {

// Values of one key: the key's value, or for cubic splines the value in
// the middle of in-tangent, value, out-tangent.
const float* keyValue(const c3::KeyTrack& track, std::size_t key, int width)
{
    // A cubic key takes three slots of width floats: for width 3, key 2 has its value in slot 7,
    // at float 21.
    const std::size_t stride = track.interpolation == c3::Interpolation::CubicSpline ? 3 : 1;
    const std::size_t slot = key * stride + (stride == 3 ? 1 : 0);
    return track.values.data() + slot * static_cast<std::size_t>(width);
}

// The Hermite curve from key `key` to the next at `fraction`, component by
// component, as glTF defines it: tangents scaled by the keys' distance.
void hermite(const c3::KeyTrack& track, const KeySpan& at, int width, float* out)
{
    const float t = at.fraction, t2 = t * t, t3 = t2 * t;
    // Halfway, at t = 0.5, these are 0.5, 0.125, 0.5 and -0.125: the mean of both values plus an
    // eighth of the tangents' difference times the span.
    const float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
    const std::size_t w = static_cast<std::size_t>(width);
    const float* p0 = track.values.data() + (at.key * 3 + 1) * w;
    // The curve leaves a key by its out-tangent, the third slot, and arrives at the next by that
    // one's in-tangent, the first slot. Key at.key + 1 must exist, so callers handle a span of 0
    // beforehand.
    const float* m0 = track.values.data() + (at.key * 3 + 2) * w;
    const float* m1 = track.values.data() + ((at.key + 1) * 3 + 0) * w;
    const float* p1 = track.values.data() + ((at.key + 1) * 3 + 1) * w;
    for (std::size_t k = 0; k < w; ++k)
        out[k] = h00 * p0[k] + h10 * at.span * m0[k] + h01 * p1[k] + h11 * at.span * m1[k];
}

Quat normalized(Quat q)
{
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A length near zero, infinite or NaN gives no usable direction, so the identity stands in.
    // The negated test is what catches NaN.
    if (!(length > 1e-20f) || !std::isfinite(length))
        return Quat{};
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

} // namespace

KeySpan locate(const c3::KeyTrack& track, float time)
{
    KeySpan at;
    const std::vector<float>& times = track.times;
    // Times up to the first key, and NaN, give key 0 with no span. An empty track gives the same,
    // so samplers test for that themselves before they read a key.
    if (times.empty() || !(time > times.front()))
        return at;
    // The last key at or before the time: the next one is strictly later,
    // so keys sharing a time never divide by zero.
    const std::size_t next = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin());
    // At or after the last key there is no next one; the zero span tells callers to hold this key.
    if (next >= times.size()) {
        at.key = times.size() - 1;
        return at;
    }
    // For times 0, 1, 1, 2 and time 1, next is 3, so key is 2 and span 1: of keys that share a
    // time, the last one wins.
    at.key = next - 1;
    at.span = times[next] - times[at.key];
    at.fraction = std::min(1.f, std::max(0.f, (time - times[at.key]) / at.span));
    return at;
}

void sampleValues(const c3::KeyTrack& track, int width, float time, float* out)
{
    if (track.times.empty())
        return;
    const KeySpan at = locate(track, time);
    const float* a = keyValue(track, at.key, width);
    // Must come before any use of the next key: a span of 0 also means the last key, where key + 1
    // would lie past the track's values.
    if (at.span == 0 || track.interpolation == c3::Interpolation::Step) {
        std::copy(a, a + width, out);
        return;
    }
    if (track.interpolation == c3::Interpolation::CubicSpline) {
        hermite(track, at, width, out);
        return;
    }
    const float* b = keyValue(track, at.key + 1, width);
    for (int k = 0; k < width; ++k)
        out[k] = a[k] + (b[k] - a[k]) * at.fraction;
}

Quat slerp(Quat a, Quat b, float t)
{
    float cosine = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negative are the same rotation, so flipping b changes only the way
    // round, not the end reached.
    if (cosine < 0) {  // the shorter arc
        b = {-b.x, -b.y, -b.z, -b.w};
        cosine = -cosine;
    }
    float wa = 1 - t, wb = t;
    // Nearly equal rotations: the straight line is as good and never divides by ~0.
    if (cosine < 0.9995f) {
        const float angle = std::acos(std::min(cosine, 1.f));
        const float sine = std::sin(angle);
        // For rotations 90 degrees apart the quaternions are 45 degrees apart; at t = 0.5 both
        // weights are sin 22.5 / sin 45, about 0.541.
        wa = std::sin((1 - t) * angle) / sine;
        wb = std::sin(t * angle) / sine;
    }
    return normalized({wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w});
}

void sampleRotation(const c3::KeyTrack& track, float time, Quat& out)
{
    if (track.times.empty())
        return;
    const KeySpan at = locate(track, time);
    const float* a = keyValue(track, at.key, 4);
    if (at.span == 0 || track.interpolation == c3::Interpolation::Step) {
        out = normalized({a[0], a[1], a[2], a[3]});
        return;
    }
    if (track.interpolation == c3::Interpolation::CubicSpline) {
        float q[4];
        hermite(track, at, 4, q);
        // Interpolating component by component leaves the unit sphere, and compose expects a unit
        // quaternion.
        out = normalized({q[0], q[1], q[2], q[3]});
        return;
    }
    const float* b = keyValue(track, at.key + 1, 4);
    out = slerp({a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, at.fraction);
}

Mat4 compose(const LocalPlacement& local)
{
    const Quat& q = local.rotation;
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z, wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    // Rows of the rotation, acting on column vectors. A quarter turn about z has z = w = 0.707, so
    // zz and wz are 0.5 and the x axis goes to y.
    const float r[3][3] = {
        {1 - 2 * (yy + zz), 2 * (xy - wz), 2 * (xz + wy)},
        {2 * (xy + wz), 1 - 2 * (xx + zz), 2 * (yz - wx)},
        {2 * (xz - wy), 2 * (yz + wx), 1 - 2 * (xx + yy)},
    };
    const float s[3] = {local.scale.x, local.scale.y, local.scale.z};
    Mat4 m;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m.at(row, column) = r[row][column] * s[column];
    m.at(0, 3) = local.translation.x;
    m.at(1, 3) = local.translation.y;
    m.at(2, 3) = local.translation.z;
    return m;
}

LocalPlacement restPlacement(const c3::ModelNode& node)
{
    LocalPlacement local;
    local.translation = node.translation;
    local.rotation = {node.rotation.x, node.rotation.y, node.rotation.z, node.rotation.w};
    local.scale = node.scale;
    return local;
}

double placeTime(double time, float duration, bool loop)
{
    // A zero or NaN duration would make fmod return NaN, so such animations stay at time 0.
    if (!std::isfinite(time) || !(duration > 0))
        return 0;
    if (loop) {
        double wrapped = std::fmod(time, static_cast<double>(duration));
        // The remainder keeps the sign of the time: -0.5 in an animation of 2 s becomes 1.5. A
        // tiny negative remainder, such as -1e-20, rounds to exactly 2 here, which the return
        // below turns into 0.
        if (wrapped < 0)
            wrapped += duration;
        // fmod of a value just below a multiple can round up to it.
        return wrapped >= duration ? 0 : wrapped;
    }
    return std::min(std::max(time, 0.0), static_cast<double>(duration));
}

void animationLocals(const c3::ModelRig& rig, const c3::ModelAnimation* animation, float time, LocalPlacement* locals)
{
    for (std::size_t n = 0; n < rig.nodes.size(); ++n)
        locals[n] = restPlacement(rig.nodes[n]);
    if (animation == nullptr)
        return;
    for (const c3::NodeChannel& channel : animation->channels) {
        LocalPlacement& local = locals[channel.node];
        // Loaded with the present values because sampleValues writes nothing for an empty track; a
        // channel that only rotates thus keeps its node's position and scale.
        float t[3] = {local.translation.x, local.translation.y, local.translation.z};
        float s[3] = {local.scale.x, local.scale.y, local.scale.z};
        sampleValues(channel.translation, 3, time, t);
        sampleRotation(channel.rotation, time, local.rotation);
        sampleValues(channel.scale, 3, time, s);
        local.translation = {t[0], t[1], t[2]};
        local.scale = {s[0], s[1], s[2]};
    }
}

void blendLocals(LocalPlacement* into, const LocalPlacement* towards, std::size_t count, float weight)
{
    for (std::size_t n = 0; n < count; ++n) {
        LocalPlacement& a = into[n];
        const LocalPlacement& b = towards[n];
        a.translation = lerp(a.translation, b.translation, weight);
        a.scale = lerp(a.scale, b.scale, weight);
        a.rotation = slerp(a.rotation, b.rotation, weight);
    }
}

} // namespace anim
