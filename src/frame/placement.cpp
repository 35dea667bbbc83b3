#include "frame/placement.h"

#include <cmath>

namespace {

constexpr double kDegree = kPi / 180;
constexpr double kCubeRadius = 1.7320508075688772;

// The slack GL's float arithmetic needs around a placement's rotation:
// angles are rounded to float on the way, more so the larger they are.
double rotationSlack(const v3f& rotation)
{
    const double ax = rotation.x * kDegree, ay = rotation.y * kDegree, az = rotation.z * kDegree;
    return 1e-5 + 1e-6 * (std::fabs(ax) + std::fabs(ay) + std::fabs(az));
}

// Rows of Rx * Ry * Rz for the angles.
void rotationRows(const v3f& rotation, double rows[3][3])
{
    const double ax = rotation.x * kDegree, ay = rotation.y * kDegree, az = rotation.z * kDegree;
    const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
                 sz = std::sin(az);
    const double r[3][3] = {
        {cy * cz, -cy * sz, sy},
        {sx * sy * cz + cx * sz, -sx * sy * sz + cx * cz, -sx * cy},
        {-cx * sy * cz + sx * sz, cx * sy * sz + sx * cz, cx * cy},
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rows[i][j] = r[i][j];
}

double largestScale(const v3f& s)
{
    return std::fmax(std::fabs(s.x), std::fmax(std::fabs(s.y), std::fabs(s.z)));
}

// Half extents along the world axes of the cube after the link's own scale
// and rotation: a corner (+-1, +-1, +-1) reaches sum |row| along each axis.
void cubeExtents(const PlacementNode& n, double extents[3])
{
    double rows[3][3];
    rotationRows(n.rotation, rows);
    // The slack covers GL's float angles; the rotation-free bound (the
    // corner's distance) caps it.
    const double slack = rotationSlack(n.rotation);
    const double scale[3] = {n.scale.x, n.scale.y, n.scale.z};
    if (n.scaleLast) {
        // Turned, then scaled along its own axes: corner (+-s0, +-s1, +-s2) turned.
        for (int i = 0; i < 3; ++i) {
            double sum = 0;
            for (int j = 0; j < 3; ++j)
                sum += (std::fabs(rows[i][j]) + 2 * slack) * std::fabs(scale[j]);
            const double cap = kCubeRadius * largestScale(n.scale) * (1 + 1e-6);
            extents[i] = sum < cap ? sum : cap;
        }
        return;
    }
    for (int i = 0; i < 3; ++i) {
        const double sum = std::fabs(rows[i][0]) + std::fabs(rows[i][1]) + std::fabs(rows[i][2]) + 6 * slack;
        // Also false for NaN angles, which leave the rotation-free bound.
        const double reach = sum < kCubeRadius ? sum : kCubeRadius * (1 + 1e-6);
        extents[i] = std::fabs(scale[i]) * reach;
    }
}

// A mesh within `radius` of its origin stays within it whatever the rotation.
void radiusExtents(const PlacementNode& n, double radius, double extents[3])
{
    const double reach = radius * (1 + 1e-6);
    if (n.scaleLast) {
        // Its longest axis may turn any way.
        extents[0] = extents[1] = extents[2] = largestScale(n.scale) * reach;
        return;
    }
    extents[0] = std::fabs(n.scale.x) * reach;
    extents[1] = std::fabs(n.scale.y) * reach;
    extents[2] = std::fabs(n.scale.z) * reach;
}

} // namespace

void PlacementNode::compose(const PlacementNode* above, std::int32_t parentIndex, const v3f& ownPosition,
    const v3f& ownScale, const v3f& ownRotation, bool ownScaleLast)
{
    position = ownPosition;
    scale = ownScale;
    rotation = ownRotation;
    scaleLast = ownScaleLast;
    parent = parentIndex;
    riders = 0;
    static const PlacementNode root;
    const PlacementNode& p = above ? *above : root;
    depth = above ? p.depth + 1 : 1;

    double rows[3][3];
    rotationRows(rotation, rows);
    const double scaling[3] = {scale.x, scale.y, scale.z};
    const double moved[3] = {position.x, position.y, position.z};
    double local[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            local[i][j] = (scaleLast ? scaling[j] : scaling[i]) * rows[i][j];
    for (int i = 0; i < 3; ++i) {
        offset[i] = p.offset[i];
        for (int k = 0; k < 3; ++k)
            offset[i] += p.linear[i][k] * moved[k];
        for (int j = 0; j < 3; ++j) {
            linear[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                linear[i][j] += p.linear[i][k] * local[k][j];
        }
    }
    slack = p.slack + rotationSlack(rotation) + 1e-6;
    magnitude = p.magnitude
        + p.scaleSoFar
            * std::sqrt(double(position.x) * position.x + double(position.y) * position.y
                + double(position.z) * position.z);
    scaleSoFar = p.scaleSoFar * largestScale(scale);
}

Mat4 PlacementNode::matrix() const
{
    Mat4 m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m.at(i, j) = static_cast<float>(linear[i][j]);
        m.at(i, 3) = static_cast<float>(offset[i]);
    }
    return m;
}

void placedBounds(const PlacementNode& n, bool box, double radius, double center[3], double extents[3])
{
    if (n.depth == 1) {
        center[0] = n.position.x;
        center[1] = n.position.y;
        center[2] = n.position.z;
        if (box)
            cubeExtents(n, extents);
        else
            radiusExtents(n, radius, extents);
        return;
    }
    // Through the parents: the composed placement, then a box (for the
    // cube) or the ellipsoid a ball becomes, padded for the float rounding
    // of every link GL composes.
    const double magnitude = n.magnitude + n.scaleSoFar * (box ? kCubeRadius : radius);
    const double pad = n.slack * magnitude;
    for (int i = 0; i < 3; ++i) {
        center[i] = n.offset[i];
        double reach = 0;
        if (box) {
            for (int j = 0; j < 3; ++j)
                reach += std::fabs(n.linear[i][j]);
        } else {
            for (int j = 0; j < 3; ++j)
                reach += n.linear[i][j] * n.linear[i][j];
            reach = radius * std::sqrt(reach);
        }
        extents[i] = reach * (1 + 1e-6) + pad;
    }
}

double placementPad(const PlacementNode& n, bool box, double radius)
{
    return n.slack * (n.magnitude + n.scaleSoFar * (box ? kCubeRadius : radius));
}
