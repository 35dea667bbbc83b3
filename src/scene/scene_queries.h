// What the scene's queries share: the tests of one indexed object against a
// sphere, a box or a point, in world space.
#pragma once

#include "scene/scene_index.h"

#include <brasslark/collision.h>

#include <functional>
#include <string>

namespace scene_query {

/// Whether every component is finite.
bool finite(v3f v);
/// The box of half sizes `half` around `center`.
Aabb boxAround(v3f center, v3f half);
/// The entry's triangles that may reach into the world box, placed in the world.
void worldTriangles(const SceneIndex::Entry& e, const Aabb& region, const std::function<void(v3f, v3f, v3f)>& visit);
/// Whether the point lies inside the entry's closed surface.
bool inside(const SceneIndex::Entry& e, v3f point);
/// Whether the sphere reaches a triangle of the entry or has its centre inside it.
bool touchesSphere(const SceneIndex::Entry& e, v3f center, float radius);
/// Whether the box reaches a triangle of the entry or has its centre inside it.
bool touchesBox(const SceneIndex::Entry& e, const Collections3d::Bounds& box);

} // namespace scene_query
