// The view volume of a frame, for skipping objects that cannot be seen.
#pragma once

#include <brasslark/math3d.h>

/// The six clip planes of a view's projection and camera, as GL applies
/// them. Tests are conservative: a box is reported outside only when every
/// point of it lies beyond one plane by a margin far wider than GL's own
/// rounding, so skipping it never removes a pixel.
class Frustum {
public:
    /// Sets the view volume from column-major projection and view matrices
    /// (world space when the view holds only the camera). With `clipDepth`
    /// false the near and far planes are not used (depth clamping draws what
    /// lies beyond them).
    void set(const double projection[16], const double view[16], bool clipDepth);
    /// The same from a view's float matrices.
    void set(const Mat4& projection, const Mat4& view, bool clipDepth);

    /// True when the axis-aligned box centred at (cx, cy, cz) with half
    /// extents (ex, ey, ez) lies wholly outside. NaN or infinite input is
    /// never outside.
    bool outside(double cx, double cy, double cz, double ex, double ey, double ez) const;
    /// True when a placed shape lies wholly outside: the cube from
    /// (-1, -1, -1) to (1, 1, 1) (`box`) or the ball of `radius` about the
    /// origin, taken by p -> linear * p + offset and grown by `pad` every
    /// way (room for GL's rounding of the placement). `extents` are the half
    /// extents of its world box, which scale the margin. Tighter than the
    /// box: a turned cube's corners, an ellipsoid's surface. NaN or infinite
    /// input is never outside.
    bool outsideShape(const double offset[3], const double linear[3][3], bool box, double radius, double pad,
        const double extents[3]) const;

private:
    /// Each plane as a linear form over world points (x, y, z, 1): its
    /// signed coefficients, and the coefficients of |L| x |P| x |V|, which
    /// bound the size of the terms GL rounds on the way.
    struct Plane {
        double signedRow[4];
        double absRow[4];
    };
    Plane planes_[6] = {};
    int planeCount_ = 0;
};
