/// \file
/// Questions a game asks the 3D scene: what a ray hits, what a sphere or a
/// box touches, and where a sphere or an upright capsule moving through the
/// solid objects stops. The records the answers come in; Collections3d::Scene
/// answers (scene3d.h). No GL: a scene can be asked before any frame is drawn.
#pragma once

#include "math3d.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

class SceneIndex;

namespace Collections3d {

struct Object;
struct Scene;

/// A half-line: from `origin` along `direction`.
struct Ray {
    v3f origin;      ///< where it starts (world units)
    v3f direction;   ///< which way it goes; unit length when it comes from Canvas3D::screenRay
    /// The point at distance `t` along the direction (t in direction lengths).
    v3f at(float t) const { return origin + direction * t; }
};

/// The nearest surface a ray reached.
struct RayHit {
    std::string name;        ///< the object's name
    std::size_t index = 0;   ///< the object's position in Scene::objects at the time of the query
    v3f point;               ///< where the ray met the surface (world)
    /// Unit normal of the triangle hit, turned to face where the ray came from.
    v3f normal;
    float distance = 0;      ///< from the ray's origin to `point`, world units
};

/// An axis-aligned box in world units, from `min` to `max` corner.
struct Bounds {
    v3f min;   ///< the corner with the smallest coordinates
    v3f max;   ///< the corner with the largest coordinates
    /// Whether the two boxes share a point (touching faces count).
    bool overlaps(const Bounds& other) const
    {
        return min.x <= other.max.x && other.min.x <= max.x && min.y <= other.max.y && other.min.y <= max.y
            && min.z <= other.max.z && other.min.z <= max.z;
    }
    /// Whether the point lies in the box or on its faces.
    bool contains(v3f p) const
    {
        return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z && p.z <= max.z;
    }
    /// The middle of the box.
    v3f center() const { return (min + max) * 0.5f; }
};

/// Which objects a query considers: those whose name starts with `prefix`
/// and that `accept` takes. The default considers every object.
struct QueryFilter {
    /// Names must begin with this; empty lets every name through.
    std::string prefix;
    /// Called for each candidate object; empty lets every object through.
    std::function<bool(const Object&)> accept;

    /// Every object.
    QueryFilter() = default;
    /// Objects whose name begins with `namePrefix`.
    QueryFilter(std::string namePrefix) : prefix(std::move(namePrefix)) {}
    /// Objects whose name begins with `namePrefix`.
    QueryFilter(const char* namePrefix) : prefix(namePrefix ? namePrefix : "") {}
    /// Objects for which `predicate(object)` is true.
    template <class Predicate,
        class = std::enable_if_t<std::is_invocable_r_v<bool, Predicate&, const Object&>
            && !std::is_convertible_v<Predicate, std::string>>>
    QueryFilter(Predicate predicate) : accept(std::move(predicate))
    {
    }

    /// Whether the object passes.
    bool matches(const Object& object) const;
};

/// Where a moving sphere or capsule ended up.
struct MoveResult {
    v3f position;            ///< where it stopped (the centre, as given)
    bool blocked = false;    ///< something solid was touched on the way
    /// Normal of the last surface touched, pointing away from it; zero when none.
    v3f normal;
    /// Some surface touched on the way faces upward (normal y of at least
    /// 0.7, slopes up to about 45 degrees): the mover stands on it.
    bool grounded = false;
};

/// The spatial index a scene's queries use: world bounds of every object in
/// a bounding volume hierarchy, and the triangles of every mesh in their own.
/// Built by the first query and brought up to date by each later one, so a
/// game moves objects by writing their transforms as always. Copying a scene
/// gives the copy an empty index of its own.
///
/// Bringing it up to date compares every object with what the index holds
/// (cheap per object, but it is all of them, every query). A game that asks
/// many questions between moves in a large scene may turn `autoUpdate` off
/// and call Scene::updateIndex() after moving things instead.
class QueryIndex {
public:
    /// Bring the index up to date before every query (the default). Off,
    /// queries see the scene as it was at the last Scene::updateIndex()
    /// (or the first query), except that objects added or removed since
    /// always bring it up to date.
    bool autoUpdate = true;

    QueryIndex();
    ~QueryIndex();
    /// An empty index with the same `autoUpdate`: the copy builds its own on its first query.
    QueryIndex(const QueryIndex&);
    /// Empties this index and takes the other's `autoUpdate`; the next query rebuilds it.
    QueryIndex& operator=(const QueryIndex&);
    /// The index itself, made on first use. Internal to the engine.
    SceneIndex& get() const;
    /// The index, up to date with `scene` as `autoUpdate` says. Internal to the engine.
    SceneIndex& ready(const Scene& scene) const;

private:
    mutable std::unique_ptr<SceneIndex> index_;
};

} // namespace Collections3d
