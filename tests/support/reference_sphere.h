// The sphere's corners written out independently of the engine's code, for
// the tests of the geometry and of what the stream sends.
#pragma once

#include "shapes/shapes.h"

#include <cmath>
#include <vector>

/// The stream of a sphere of `n` bands: the corner formula with the
/// quotient (and the doubling) in single precision and the products in
/// double, six vertices a cell (triangles A, C, B and B, C, D).
inline std::vector<shapes::SphereVertex> referenceSphere(int n)
{
    const double pi = 3.141592653589793;
    const double halfPi = 1.5707963267948966;
    auto lat = [&](int i) {
        const float q = static_cast<float>(i) / static_cast<float>(n);
        return static_cast<float>(pi * q - halfPi);
    };
    auto lon = [&](int j) {
        const float q = static_cast<float>(j) / static_cast<float>(2 * n);
        const float doubled = 2.0f * q;
        return static_cast<float>(pi * doubled);
    };
    auto corner = [](float la, float lo) {
        const float x = std::cos(la) * std::cos(lo);
        const float y = std::sin(la);
        const float z = std::cos(la) * std::sin(lo);
        const float len = std::sqrt(x * x + y * y + z * z);
        return shapes::SphereVertex{x / len, y / len, z / len, x, y, z};
    };
    std::vector<shapes::SphereVertex> out;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2 * n; ++j) {
            const auto a = corner(lat(i), lon(j));
            const auto b = corner(lat(i), lon(j + 1));
            const auto c = corner(lat(i + 1), lon(j));
            const auto d = corner(lat(i + 1), lon(j + 1));
            for (const auto& v : {a, c, b, b, c, d})
                out.push_back(v);
        }
    return out;
}
