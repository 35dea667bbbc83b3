/*
 * Works out how far from the model's origin an animation can carry any vertex, without posing the
 * model. sourceReach() first measures, for each joint, the farthest vertex it influences;
 * computeBounds() takes that result, adds the animation's node movement and morph offsets, and
 * stores per-node and per-joint bounds together with a radius. blendRadius() then combines the
 * stored bounds of two animations, so both must have been through computeBounds() before. The
 * estimates lean towards too large: lengths are added as if every offset pointed the same way.
 */
#include "anim/bounds.h"

#include <algorithm>
#include <cmath>

namespace anim {

namespace c3 = Collections3d;

namespace {

// Rounding between the bound (in double) and the float arithmetic of posing.
constexpr double kMargin = 1e-4;

double norm3(const float* v) { return std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]); }

// The Frobenius norm of a matrix's linear part: at least the most it
// stretches any vector.
double linearNorm(const Mat4& m)
{
    // The identity gives about 1.73 here although it stretches nothing, which is why this serves
    // only as the fallback of spectralNorm().
    double sum = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            sum += double(m.at(r, c)) * m.at(r, c);
    return std::sqrt(sum);
}

// The most a matrix's linear part stretches any vector: the square root of
// the largest eigenvalue of A^T A (closed form for a symmetric 3 x 3),
// padded for rounding and never below what a column shows.
double spectralNorm(const Mat4& m)
{
    double s[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            s[r][c] = 0;
            for (int k = 0; k < 3; ++k)
                s[r][c] += double(m.at(k, r)) * m.at(k, c);
        }
    // The sum of the squared off-diagonal entries. At zero the matrix is diagonal and its
    // eigenvalues can be read off directly; this also keeps p, the divisor further down, from
    // being zero for a uniform scale.
    const double off = s[0][1] * s[0][1] + s[0][2] * s[0][2] + s[1][2] * s[1][2];
    const double trace = s[0][0] + s[1][1] + s[2][2];
    double largest;
    if (off == 0) {
        largest = std::max(s[0][0], std::max(s[1][1], s[2][2]));
    } else {
        const double q = trace / 3;
        // For rows (2,1,0), (1,2,0), (0,0,2): q is 2, a, b and c are 0, off is 1 and p is about
        // 0.577. Then d is 0, phi is a sixth of pi, and the largest eigenvalue comes out as 2 + 2
        // * 0.577 * 0.866 = 3.
        const double a = s[0][0] - q, b = s[1][1] - q, c = s[2][2] - q;
        const double p = std::sqrt((a * a + b * b + c * c + 2 * off) / 6);
        // det((S - qI) / p) / 2, clamped into acos's domain.
        const double d = (a * (b * c - s[1][2] * s[1][2]) - s[0][1] * (s[0][1] * c - s[1][2] * s[0][2])
                             + s[0][2] * (s[0][1] * s[1][2] - b * s[0][2]))
            / (2 * p * p * p);
        // The argument order matters: should d be NaN, std::min returns 1.0, phi becomes 0 and the
        // result is q + 2p, the most this formula can give.
        const double phi = std::acos(std::max(-1.0, std::min(1.0, d))) / 3;
        largest = q + 2 * p * std::cos(phi);
    }
    // The largest eigenvalue is at least every diagonal entry.
    largest = std::max(largest, std::max(s[0][0], std::max(s[1][1], s[2][2])));
    if (!std::isfinite(largest))
        return linearNorm(m);
    return std::sqrt(std::max(0.0, largest)) * (1 + 1e-6) + 1e-12;
}

double pointReach(const Mat4& m, const float* p)
{
    // Unlike the two norms above, this includes the translation column: it is the distance from
    // the origin at which the point lands.
    double out = 0;
    for (int r = 0; r < 3; ++r) {
        const double v = double(m.at(r, 0)) * p[0] + double(m.at(r, 1)) * p[1] + double(m.at(r, 2)) * p[2] + m.at(r, 3);
        out += v * v;
    }
    return std::sqrt(out);
}

// The largest of `measure` over a track's values, curves included: a
// Hermite segment stays within the larger end plus 4/27 of each tangent
// times the keys' distance.
template <class Measure>
double trackLargest(const c3::KeyTrack& track, int width, Measure measure)
{
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t keys = track.times.size();
    double largest = 0;
    // Between two keys, a blend of their values measures no more than the larger of them, so
    // looking at the keys is enough. A track without keys gives 0.
    if (track.interpolation != c3::Interpolation::CubicSpline) {
        for (std::size_t k = 0; k < keys; ++k)
            largest = std::max(largest, measure(track.values.data() + k * w));
        return largest;
    }
    // A cubic key holds three groups of `width` values: the incoming tangent, the value, the
    // outgoing tangent. The factor 4/27 is the peak of t(1-t)^2, reached at t = 1/3. With values 1
    // and 2, keys 0.5 apart and both tangents 3, the bound is 2 + 4/27 * 0.5 * 6, about 2.44.
    for (std::size_t k = 0; k < keys; ++k) {
        const double value = measure(track.values.data() + (3 * k + 1) * w);
        largest = std::max(largest, value);
        if (k + 1 < keys) {
            const double span = double(track.times[k + 1]) - track.times[k];
            const double next = measure(track.values.data() + (3 * (k + 1) + 1) * w);
            const double out = measure(track.values.data() + (3 * k + 2) * w);
            const double in = measure(track.values.data() + (3 * (k + 1)) * w);
            largest = std::max(largest, std::max(value, next) + 4.0 / 27.0 * span * (out + in));
        }
    }
    return largest;
}

double largestComponent(const float* v)
{
    return std::max(std::fabs(double(v[0])), std::max(std::fabs(double(v[1])), std::fabs(double(v[2]))));
}

// Radius from node bounds (reach, stretch) and joint reaches: a node's
// placement takes a point p within a + b |p| of the origin.
double radiusOf(const c3::ModelRig& rig, const float* reachA, const float* stretchA, const float* reachB,
    const float* stretchB, const float* jointA, const float* jointB, std::vector<double>& scratch)
{
    const std::size_t nodes = rig.nodes.size();
    scratch.resize(2 * nodes);
    double* a = scratch.data();
    double* b = a + nodes;
    // Parents must come before their children in the node list, as a child reads its parent's
    // finished a and b. With a root of reach 1 and stretch 2 and a child of reach 3 and stretch 1,
    // the child gets a = 1 + 2 * 3 = 7 and b = 2; a joint reach of 0.5 on it gives a radius of 8
    // before the margin.
    for (std::size_t n = 0; n < nodes; ++n) {
        const double reach = std::max<double>(reachA[n], reachB[n]);
        const double stretch = std::max<double>(stretchA[n], stretchB[n]);
        const int parent = rig.nodes[n].parent;
        a[n] = parent >= 0 ? a[parent] + b[parent] * reach : reach;
        b[n] = parent >= 0 ? b[parent] * stretch : stretch;
    }
    double radius = 0;
    for (std::size_t j = 0; j < rig.joints.size(); ++j) {
        const double reach = std::max<double>(jointA[j], jointB[j]);
        if (reach < 0)
            continue;  // moves no vertex
        const int node = rig.joints[j].node;
        radius = std::max(radius, a[node] + b[node] * reach);
    }
    if (!std::isfinite(radius))
        return radius;
    return radius * (1 + kMargin) + kMargin;
}

} // namespace

std::vector<float> sourceReach(const c3::ModelRig& rig)
{
    // The -1 marks a joint that moves no vertex, which radiusOf() skips; 0 would wrongly stand for
    // a vertex right at the joint's origin.
    std::vector<double> reach(rig.joints.size(), -1);
    for (const c3::RiggedPart& part : rig.parts)
        for (std::size_t v = 0; v < part.influences.size(); ++v) {
            const c3::VertexInfluence& influence = part.influences[v];
            for (int i = 0; i < 4; ++i)
                if (influence.weights[i] > 0) {
                    const std::uint16_t j = influence.joints[i];
                    reach[j] = std::max(reach[j], pointReach(rig.joints[j].offset, part.source.data() + 6 * v));
                }
        }
    return std::vector<float>(reach.begin(), reach.end());
}

void computeBounds(const c3::ModelRig& rig, const std::vector<float>& reach, c3::ModelAnimation& animation)
{
    const std::size_t nodes = rig.nodes.size();
    animation.nodeReach.assign(nodes, 0);
    animation.nodeStretch.assign(nodes, 0);
    for (std::size_t n = 0; n < nodes; ++n) {
        const c3::ModelNode& node = rig.nodes[n];
        if (node.animated) {
            const float t[3] = {node.translation.x, node.translation.y, node.translation.z};
            const float s[3] = {node.scale.x, node.scale.y, node.scale.z};
            animation.nodeReach[n] = static_cast<float>(norm3(t));
            // A rotation keeps lengths, so the largest scale component alone limits the stretch;
            // the sign is dropped because mirroring does not shorten anything.
            animation.nodeStretch[n] = static_cast<float>(largestComponent(s));
        } else {
            const float t[3] = {node.rest.at(0, 3), node.rest.at(1, 3), node.rest.at(2, 3)};
            animation.nodeReach[n] = static_cast<float>(norm3(t));
            animation.nodeStretch[n] = static_cast<float>(spectralNorm(node.rest));
        }
    }
    // A track replaces the node's own value instead of adding to it; a channel with an empty track
    // leaves the value from the loop above in place.
    for (const c3::NodeChannel& channel : animation.channels) {
        if (!channel.translation.times.empty())
            animation.nodeReach[channel.node] = static_cast<float>(trackLargest(channel.translation, 3, norm3));
        if (!channel.scale.times.empty())
            animation.nodeStretch[channel.node] = static_cast<float>(trackLargest(channel.scale, 3, largestComponent));
    }

    // Morphed vertices reach farther by their targets' offsets at the
    // largest weights the animation gives them.
    animation.jointReach = reach;
    std::vector<double> weights;
    for (std::size_t s = 0; s < rig.morphs.size(); ++s) {
        const c3::MorphSet& set = rig.morphs[s];
        const std::size_t targets = set.defaultWeights.size();
        weights.assign(targets, 0);
        const c3::MorphChannel* channel = nullptr;
        for (const c3::MorphChannel& c : animation.morphChannels)
            if (c.morph == static_cast<int>(s))
                channel = &c;
        for (std::size_t t = 0; t < targets; ++t) {
            if (channel != nullptr && !channel->weights.times.empty()) {
                c3::KeyTrack one;  // the target's own weights, as a track of width 1
                one.interpolation = channel->weights.interpolation;
                one.times = channel->weights.times;
                // This is `targets` values per key, or three times that for cubic tracks. With 2
                // targets and 2 cubic keys there are 12 values, and the loop picks 6 of them for
                // one target, three per key, in the order trackLargest() reads them.
                const std::size_t perKey = channel->weights.values.size() / std::max<std::size_t>(1, one.times.size());
                for (std::size_t k = 0; k < perKey * one.times.size(); k += targets)
                    one.values.push_back(channel->weights.values[k + t]);
                weights[t] = trackLargest(one, 1, [](const float* v) { return std::fabs(double(*v)); });
            } else {
                weights[t] = std::fabs(double(set.defaultWeights[t]));
            }
        }
        const c3::RiggedPart& part = rig.parts[set.part];
        const std::size_t stride = static_cast<std::size_t>(set.count) * 6;
        for (std::size_t i = 0; i < set.count; ++i) {
            double offset = 0;
            for (std::size_t t = 0; t < targets; ++t)
                offset += weights[t] * norm3(set.deltas.data() + t * stride + i * 6);
            // A vertex its targets leave in place is already covered by the reach copied from
            // sourceReach().
            if (offset == 0)
                continue;
            const std::size_t v = set.first + i;
            const c3::VertexInfluence& influence = part.influences[v];
            for (int k = 0; k < 4; ++k) {
                if (!(influence.weights[k] > 0))
                    continue;
                const std::uint16_t j = influence.joints[k];
                const Mat4& m = rig.joints[j].offset;
                // The offset's direction is unknown, so its length is scaled by the most the
                // matrix can stretch: a vertex at 2 with stretch 1 and offset 0.5 may get as far
                // as 2.5.
                const double far = pointReach(m, part.source.data() + 6 * v) + spectralNorm(m) * offset;
                animation.jointReach[j] = static_cast<float>(std::max<double>(animation.jointReach[j], far));
            }
        }
    }
    std::vector<double> scratch;
    const float* nr = animation.nodeReach.data();
    const float* ns = animation.nodeStretch.data();
    const float* jr = animation.jointReach.data();
    // The same bounds are passed for both sides, which makes each maximum in radiusOf() the
    // animation's own value.
    animation.radius = static_cast<float>(radiusOf(rig, nr, ns, nr, ns, jr, jr, scratch));
}

float blendRadius(const c3::ModelRig& rig, const c3::ModelAnimation& a, const c3::ModelAnimation& b,
    std::vector<double>& scratch)
{
    // For each node and joint the larger bound of the two animations is used, so the result does
    // not depend on how far a fade has come. The caller keeps `scratch` between calls to save
    // allocating it again.
    return static_cast<float>(radiusOf(rig, a.nodeReach.data(), a.nodeStretch.data(), b.nodeReach.data(),
        b.nodeStretch.data(), a.jointReach.data(), b.jointReach.data(), scratch));
}

} // namespace anim
