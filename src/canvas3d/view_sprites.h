// A view's billboards and particles: camera-facing squares worked out on
// the CPU for one camera.
#pragma once

#include "frame/frustum.h"
#include "frame/sprite_list.h"

#include <brasslark/scene3d.h>

#include <cstdint>
#include <utility>
#include <vector>

/// Rebuilds `list` from the scene's visible billboards and emitters with
/// live particles, facing `camera`. With a view volume, batches wholly
/// outside it get no corners. `order` is scratch for sorting particles.
void buildSprites(SpriteList& list, const Collections3d::Scene& scene, const Collections3d::Camera& camera,
    const Collections3d::Fog& fog, const Frustum* view, std::vector<std::pair<float, std::uint32_t>>& order);
