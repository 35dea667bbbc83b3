// The few fixed-function GL calls both renderers make per object: its
// diffuse colour, its material (the highlights and glow it is lit with),
// its placement.
#pragma once

#include <brasslark/scene3d.h>

namespace fixed_function {

/// What an object's pieces are lit with besides their diffuse colour.
struct Material {
    /// Colour of the highlights.
    Collections3d::Color specular{1, 1, 1, 1};
    /// Tightness of the highlights.
    float shininess = 30;
    /// Colour given off.
    Collections3d::Color emissive{0, 0, 0, 1};
};

/// Whether two colours are equal channel by channel.
inline bool sameColor(const Collections3d::Color& a, const Collections3d::Color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
/// Whether two materials set the same highlights (specular colour and shininess).
inline bool sameHighlights(const Material& a, const Material& b)
{
    return sameColor(a.specular, b.specular) && a.shininess == b.shininess;
}
/// Whether the colour is GL's default emission, opaque black.
inline bool isBlack(const Collections3d::Color& c)
{
    return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 1;
}
/// Whether the material is the one every object is drawn with unless its
/// surface says otherwise.
inline bool plain(const Material& m)
{
    return sameHighlights(m, Material()) && isBlack(m.emissive);
}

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
/// Multiplies the placement onto the modelview: translate, scale, rotate
/// about x, y, z, in GL's own arithmetic.
void multiplyTransform(const Collections3d::Transform& transform);

} // namespace fixed_function
