/*
 * Answers geometric questions about one triangle or small polygon at a time. The ray test stays in
 * float; the others convert to double before they compute. The sphere sweep first uses the
 * nearest-point code to catch a sphere that already overlaps, then tries the polygon's face, and
 * last its edges and corners through one quadratic solver. Nothing is kept between calls, and
 * output arguments are written just when the answer is true.
 */
#include "scene/geometry_tests.h"

#include <cmath>

namespace scene_query {

namespace {

// The sweeps run in double: their quadratics subtract nearly equal squares.
struct D3 {
    double x = 0, y = 0, z = 0;
};
D3 d3(v3f v) { return {v.x, v.y, v.z}; }
v3f f3(D3 v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator-(D3 a) { return {-a.x, -a.y, -a.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dotD(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 crossD(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Projections of p on the sides from a, measured from each corner in turn, tell which region p
// lies in. With a = (0, 0, 0), b = (4, 0, 0), c = (0, 4, 0) and p = (2, -1, 0): d1 = 8, d3v = -8
// and vc = -64, so v = 8 / 16 = 0.5 and the result is (2, 0, 0).
D3 closest(D3 p, D3 a, D3 b, D3 c)
{
    // Voronoi regions of the corners, then the edges, then the face.
    const D3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dotD(ab, ap), d2 = dotD(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const D3 bp = p - b;
    const double d3v = dotD(ab, bp), d4 = dotD(ac, bp);
    if (d3v >= 0 && d4 <= d3v)
        return b;
    const double vc = d1 * d4 - d3v * d2;
    if (vc <= 0 && d1 >= 0 && d3v <= 0) {
        const double v = d1 / (d1 - d3v);
        return a + ab * v;
    }
    const D3 cp = p - c;
    const double d5 = dotD(ab, cp), d6 = dotD(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const double w = d2 / (d2 - d6);
        return a + ac * w;
    }
    const double va = d3v * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3v) >= 0 && (d5 - d6) >= 0) {
        const double w = (d4 - d3v) / ((d4 - d3v) + (d5 - d6));
        return b + (c - b) * w;
    }
    const double sum = va + vb + vc;
    if (!(sum != 0))
        return a;  // a degenerate triangle whose corners coincide
    const double v = vb / sum, w = vc / sum;
    return a + ab * v + ac * w;
}

D3 closestOnPolygon(D3 p, const D3* q, int count)
{
    D3 best = closest(p, q[0], q[1], q[2]);
    // A quad is cut along the diagonal from corner 0 to corner 2; the nearer of the two answers
    // holds for the whole.
    if (count == 4) {
        const D3 other = closest(p, q[0], q[2], q[3]);
        if (dotD(other - p, other - p) < dotD(best - p, best - p))
            best = other;
    }
    return best;
}

// The smallest root of a t^2 + b t + c = 0 within [0, limit].
bool smallestRoot(double a, double b, double c, double limit, double& root)
{
    if (!(a > 1e-300))
        return false;
    const double disc = b * b - 4 * a * c;
    if (disc < 0)
        return false;
    const double s = std::sqrt(disc);
    // The numerically stable pair of roots.
    const double q = b < 0 ? -0.5 * (b - s) : -0.5 * (b + s);
    // The roots multiply to c / a, so the second comes from c / q without subtracting nearly equal
    // numbers. For t^2 - 5t + 4: s = 3, q = 4, the roots are 4 and 1, and after the swap 1 is
    // tried first.
    double r0 = q / a, r1 = q != 0 ? c / q : r0;
    if (r0 > r1)
        std::swap(r0, r1);
    if (r0 >= 0 && r0 <= limit) {
        root = r0;
        return true;
    }
    if (r0 < 0 && r1 >= 0 && r1 <= limit) {
        // Only reached for a start already inside (c < 0), which the
        // callers rule out first; kept for rounding at the boundary.
        root = 0;
        return c <= 1e-12;
    }
    return false;
}

} // namespace

bool rayTriangle(v3f o, v3f d, v3f a, v3f b, v3f c, float& t)
{
    const v3f e1 = b - a, e2 = c - a;
    const v3f p = cross(d, e2);
    const float det = dot(e1, p);
    if (det == 0 || !(det == det))
        return false;
    const float inverse = 1.f / det;
    const v3f s = o - a;
    const float u = dot(s, p) * inverse;
    if (u < 0 || u > 1)
        return false;
    const v3f q = cross(s, e1);
    const float v = dot(d, q) * inverse;
    if (v < 0 || u + v > 1)
        return false;
    // t counts in lengths of d, which need not be a unit vector: with d = (0, 0, 4), a triangle 2
    // ahead gives 0.5.
    const float hit = dot(e2, q) * inverse;
    if (!(hit >= 0))
        return false;
    t = hit;
    return true;
}

v3f closestOnTriangle(v3f p, v3f a, v3f b, v3f c)
{
    return f3(closest(d3(p), d3(a), d3(b), d3(c)));
}

bool triangleTouchesBox(v3f a, v3f b, v3f c, v3f center, v3f half)
{
    const D3 v[3] = {d3(a) - d3(center), d3(b) - d3(center), d3(c) - d3(center)};
    const double h[3] = {half.x, half.y, half.z};
    const D3 e[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    auto separated = [&](D3 axis) {
        const double p0 = dotD(v[0], axis), p1 = dotD(v[1], axis), p2 = dotD(v[2], axis);
        const double r = h[0] * std::fabs(axis.x) + h[1] * std::fabs(axis.y) + h[2] * std::fabs(axis.z);
        const double low = std::fmin(p0, std::fmin(p1, p2)), high = std::fmax(p0, std::fmax(p1, p2));
        // Strict comparisons make mere contact count as overlap, and let a zero axis, from an edge
        // parallel to a box axis, separate nothing.
        return low > r || high < -r;
    };
    const D3 boxAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const D3& axis : boxAxes)
        if (separated(axis))
            return false;
    if (separated(crossD(e[0], e[1])))
        return false;
    for (const D3& edge : e)
        for (const D3& axis : boxAxes)
            if (separated(crossD(edge, axis)))
                return false;
    return true;
}

bool sweepSpherePolygon(v3f startF, v3f moveF, float radiusF, const v3f* pF, int count, float& tOut, v3f& normalOut)
{
    const D3 start = d3(startF), move = d3(moveF);
    const double radius = radiusF;
    D3 p[4];
    for (int i = 0; i < count; ++i)
        p[i] = d3(pF[i]);
    const double moveLength2 = dotD(move, move);

    D3 faceNormal = crossD(p[1] - p[0], p[2] - p[0]);
    // A quad whose first three corners lie on a line takes its normal from the other half. A
    // polygon without area has no face, but its edges and corners are still swept.
    if (count == 4 && dotD(faceNormal, faceNormal) < 1e-24)
        faceNormal = crossD(p[2] - p[0], p[3] - p[0]);
    const double faceLength = std::sqrt(dotD(faceNormal, faceNormal));
    const bool hasFace = faceLength > 1e-12;
    if (hasFace)
        faceNormal = faceNormal * (1 / faceLength);

    // Already touching: blocked only when moving deeper.
    const D3 near = closestOnPolygon(start, p, count);
    const D3 away = start - near;
    const double gap2 = dotD(away, away);
    if (gap2 < radius * radius) {
        D3 n;
        const double gap = std::sqrt(gap2);
        // A centre lying on the polygon gives no direction; the face's normal is then taken,
        // turned against the move, so that passing through counts as going deeper.
        if (gap > 1e-9 * (1 + radius))
            n = away * (1 / gap);
        else if (hasFace)
            n = dotD(faceNormal, move) > 0 ? -faceNormal : faceNormal;
        else
            return false;
        if (dotD(move, n) < -1e-9 * std::sqrt(moveLength2)) {
            tOut = 0;
            normalOut = f3(n);
            return true;
        }
        // Along a straight move, the distance to a convex shape that is not shrinking now will not
        // shrink later, so this polygon cannot stop the rest of the move.
        return false;
    }
    if (moveLength2 <= 0)
        return false;

    double best = 2;
    D3 bestNormal;
    if (hasFace) {
        D3 n = faceNormal;
        double s0 = dotD(start - p[0], n);
        if (s0 < 0) {
            n = -n;
            s0 = -s0;
        }
        const double v = dotD(move, n);
        if (v < 0) {
            // The face is touched when the centre is one radius from its plane: with radius 1, a
            // start 5 above and a move of 8 straight down, t = (5 - 1) / 8 = 0.5. A negative t
            // means the sphere already reaches through the plane beside the polygon, so an edge or
            // corner must be met first.
            const double t = (s0 - radius) / -v;
            if (t >= 0 && t <= 1) {
                const D3 touch = start + move * t - n * radius;
                bool inside = true;
                // Uses faceNormal, not the flipped n, because the sign has to follow the order of
                // the corners.
                for (int i = 0; i < count && inside; ++i) {
                    const D3 edge = p[(i + 1) % count] - p[i];
                    inside = dotD(crossD(edge, touch - p[i]), faceNormal) >= -1e-12 * faceLength;
                }
                if (inside) {
                    // Nothing on the polygon is met before its face.
                    tOut = static_cast<float>(t);
                    normalOut = f3(n);
                    return true;
                }
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        // The edge as a cylinder of the sphere's radius...
        const D3 a = p[i], edge = p[(i + 1) % count] - a;
        const double edge2 = dotD(edge, edge);
        const D3 w = start - a;
        const double em = dotD(edge, move), ew = dotD(edge, w);
        double t = 0;
        // Solves for the centre's squared distance to the edge's line being radius squared, all
        // multiplied by edge2 to avoid a division. That cylinder has no ends, so s must confirm a
        // touch between the corners; beyond them the balls decide.
        if (edge2 > 0
            && smallestRoot(edge2 * moveLength2 - em * em, 2 * (edge2 * dotD(move, w) - em * ew),
                edge2 * (dotD(w, w) - radius * radius) - ew * ew, best, t)) {
            const D3 center = start + move * t;
            const double s = dotD(edge, center - a) / edge2;
            if (s >= 0 && s <= 1 && t < best) {
                best = t;
                bestNormal = center - (a + edge * s);
            }
        }
        // ... and the corner as a ball.
        const D3 toStart = start - p[i];
        if (smallestRoot(moveLength2, 2 * dotD(move, toStart), dotD(toStart, toStart) - radius * radius, best, t)
            && t < best) {
            best = t;
            bestNormal = start + move * t - p[i];
        }
    }
    if (best > 1)
        return false;
    // This vector is about one radius long; with radius 0 it can vanish, which leaves no direction
    // for a normal.
    const double length = std::sqrt(dotD(bestNormal, bestNormal));
    if (!(length > 0))
        return false;
    tOut = static_cast<float>(best);
    normalOut = f3(bestNormal * (1 / length));
    return true;
}

} // namespace scene_query
