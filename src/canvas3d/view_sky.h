// A view's sky: the world's sky box seen from the view's camera.
#pragma once

#include "frame/sky_draw.h"

#include <brasslark/scene3d.h>

/// Fills `sky` for a view of `camera` whose rectangle is `aspect` times as
/// wide as it is high; images are left for the canvas to look up.
void prepareSky(SkyDraw& sky, const Collections3d::Sky& source, const Collections3d::Fog& fog,
    const Collections3d::Camera& camera, double aspect);
