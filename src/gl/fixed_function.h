// The few fixed-function GL calls both renderers make per object: its
// diffuse colour, the material every object shares, its placement.
#pragma once

#include <brasslark/scene3d.h>

namespace fixed_function {

/// Sets the current colour and the diffuse material (colour material
/// tracks the current colour, so both must be set).
void setDiffuse(const Collections3d::Color& color);
/// The specular part (white) and shininess (30) every object is drawn with.
void setFixedMaterial();
/// Multiplies the placement onto the modelview: translate, scale, rotate
/// about x, y, z, in GL's own arithmetic.
void multiplyTransform(const Collections3d::Transform& transform);

} // namespace fixed_function
