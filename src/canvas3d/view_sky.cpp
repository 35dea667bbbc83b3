#include "canvas3d/view_sky.h"

#include <algorithm>
#include <cmath>

namespace c3 = Collections3d;

namespace {

// The box has half size 1: its points lie 1 to sqrt(3) from the eye, well
// inside these planes whatever the camera's own.
constexpr double kNear = 0.5;
constexpr double kFar = 4;

void fillHaze(SkyDraw& sky, const c3::Color& fog, float height)
{
    // Bottom corners of the side faces (left, right, front, back), in the
    // order that keeps each band counter-clockwise seen from inside.
    static const float sides[4][2][2] = {
        {{-1, 1}, {-1, -1}}, {{1, -1}, {1, 1}}, {{-1, -1}, {1, -1}}, {{1, 1}, {-1, 1}},
    };
    const float top = std::isfinite(height) ? std::clamp(height, 0.f, 1.f) : 0.f;
    std::size_t k = 0;
    auto put = [&](float x, float y, float z, float a) { sky.hazeVertices[k++] = {fog.r, fog.g, fog.b, a, x, y, z}; };
    for (const auto& side : sides) {
        // Whole below the horizon, fading out up to the fog height.
        const float bands[2][2][2] = {{{-1, 1}, {0, 1}}, {{0, 1}, {top, 0}}};
        for (const auto& band : bands) {
            put(side[0][0], band[0][0], side[0][1], band[0][1]);
            put(side[1][0], band[0][0], side[1][1], band[0][1]);
            put(side[1][0], band[1][0], side[1][1], band[1][1]);
            put(side[0][0], band[1][0], side[0][1], band[1][1]);
        }
    }
    put(-1, -1, 1, 1);
    put(1, -1, 1, 1);
    put(1, -1, -1, 1);
    put(-1, -1, -1, 1);
}

} // namespace

void prepareSky(SkyDraw& sky, const c3::Sky& source, const c3::Fog& fog, const c3::Camera& camera, double aspect)
{
    sky.on = false;
    sky.images.fill(0);
    sky.paths.fill(nullptr);
    sky.cross = nullptr;
    if (!source.shown())
        return;
    // Seen through the camera's field of view, from the sky's own planes.
    const double fov = camera.fov;
    const double top = std::tan(fov * kPi / 360.0) * kNear;
    const double right = top * aspect;
    if (!(top > 0) || !(right > 0) || !std::isfinite(top) || !std::isfinite(right))
        return;  // no picture to put the sky into
    sky.on = true;
    sky.frustum = {-right, right, -top, top, kNear, kFar};
    if (!source.cross.empty()) {
        sky.cross = &source.cross;
    } else {
        const std::string* faces[6] = {&source.left, &source.right, &source.top, &source.bottom, &source.front, &source.back};
        for (std::size_t f = 0; f < 6; ++f)
            sky.paths[f] = faces[f]->empty() ? nullptr : faces[f];
    }
    sky.color = source.color;
    sky.lit = source.lit;
    sky.haze = source.fogged && fog.mode != c3::FogMode::Off;
    if (sky.haze)
        fillHaze(sky, fog.color, source.fogHeight);
    sky.pitch = camera.pitch;
    sky.yaw = camera.yaw;
    sky.roll = camera.roll;
}
