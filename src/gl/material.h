// What a piece is lit with besides its diffuse colour (GL's fixed-function
// material), and the comparisons the renderers make to skip GL calls that
// would set what is set already. A plain record: no GL calls here.
#pragma once

#include <brasslark/color.h>

/// The highlights and glow a piece is drawn with.
struct Material {
    /// Colour of the highlights.
    Collections3d::Color specular{1, 1, 1, 1};
    /// Tightness of the highlights (0..128).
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
