// Drawing a view's sky (frame/sky.h): first, with the camera's rotation but
// not its position, through the sky's own projection, writing no depth, so
// everything drawn after covers it.
#pragma once

#include "frame/sky_draw.h"

class RetainedGeometry;

/// Draws the sky in immediate mode (the reference).
void drawSkyImmediate(const SkyDraw& sky);
/// Draws the sky's faces from GL storage, the haze from an array.
void drawSkyRetained(const SkyDraw& sky, RetainedGeometry& geometry);
