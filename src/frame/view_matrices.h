// The matrices a view draws with, worked out on the CPU with the float
// arithmetic GL's fixed-function matrix stack applies: the same products in
// the same order, so the values are GL's own bit for bit and nothing needs
// to be read back from GL. The renderers still make the GL calls that build
// these matrices (GL keeps more than the values: what it knows of a matrix
// decides how it turns normals), and a test holds the two against each other.
#pragma once

#include <brasslark/math3d.h>

/// A matrix as GL's matrix stack builds it: the values, and whether a
/// projective matrix went into it (GL then multiplies with all four rows;
/// otherwise the bottom row is taken as 0, 0, 0, 1).
struct StackMatrix {
    /// The values, column-major as GL keeps them.
    Mat4 matrix;
    /// A perspective matrix went in.
    bool projective = false;

    /// glRotatef(degrees, x, y, z) about one of the three axes; a zero angle
    /// changes nothing, as in GL.
    void rotate(float degrees, int axis);
    /// glTranslatef.
    void translate(float x, float y, float z);
    /// glScalef.
    void scale(float x, float y, float z);
    /// glFrustum with its arguments as GL takes them (converted to float);
    /// false, leaving the matrix as it was, for the arguments GL refuses.
    bool frustum(double left, double right, double bottom, double top, double nearPlane, double farPlane);
    /// The transform's placement, as a renderer multiplies it on: translate,
    /// scale, rotate about x, y and z.
    void place(const v3f& position, const v3f& scaling, const v3f& rotation);
};

/// The planes a camera's projection is made from (glFrustum's arguments).
struct ProjectionPlanes {
    /// glFrustum's arguments.
    float left = 0, right = 0, bottom = 0, top = 0, nearPlane = 0, farPlane = 0;
};

/// The camera's projection for a view `width` x `height` pixels (both at
/// least 1): a vertical field of view `fov` degrees.
ProjectionPlanes cameraPlanes(float fov, float nearPlane, float farPlane, int width, int height);

/// The projection matrix GL makes of `planes` from the identity (the
/// identity when GL refuses them).
Mat4 projectionMatrix(const ProjectionPlanes& planes);

/// The view matrix GL makes from the identity for a camera turned by
/// pitch, yaw and roll (degrees) and moved to `position`.
Mat4 viewMatrix(float pitch, float yaw, float roll, const v3f& position);
