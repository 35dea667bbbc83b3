// The few fixed-function GL calls both renderers make per object: its
// diffuse colour, its material (the highlights and glow it is lit with),
// its placement.
#pragma once

#include "gl/material.h"

#include <brasslark/color.h>
#include <brasslark/math3d.h>

namespace fixed_function {

/// Sets the current colour and the diffuse material (colour material
/// tracks the current colour, so both must be set).
void setDiffuse(const Collections3d::Color& color);
/// The specular part (white) and shininess (30) every object is drawn with
/// unless its surface says otherwise.
void setFixedMaterial();
/// Sets the specular colour and shininess of both faces; the defaults make
/// exactly the calls setFixedMaterial() makes.
void setHighlights(const Material& material);
/// Sets the emission of both faces.
void setEmission(const Collections3d::Color& color);
/// Multiplies a placement onto the modelview: translate, scale, rotate
/// about x, y, z (degrees), in GL's own arithmetic.
void multiplyTransform(const v3f& position, const v3f& scale, const v3f& rotation, bool scaleLast = false);
/// Whether GL clamps depth instead of clipping at the near and far planes
/// (a game's own GL code may turn it on; the engine never does).
bool depthClamped();

} // namespace fixed_function
