// Where every object of a scene is: each object's chain of parents followed
// once and composed once (frame/placement.h), for the frame a canvas draws
// and for the index the queries ask. A chain is followed from the object up,
// each parent being the first object of its name, until an object without a
// parent, a parent that is missing, or one already in the chain (which would
// close a circle). Objects riding on the same parent share its nodes, so
// the work grows with the number of objects, not with the depth of chains.
#pragma once

#include "frame/placement.h"

#include <brasslark/scene3d.h>

#include <cstdint>
#include <string>
#include <vector>

namespace scene {

/// Why a chain ended.
enum class ChainEnd : std::uint8_t {
    Root,      ///< at an object without a parent
    Missing,   ///< at a parent name no object has
    Circle,    ///< at a parent already in the chain
};

/// Circles of more objects than this place each of their objects by its
/// own transform alone: following a circle costs its length for each of its
/// members.
constexpr std::size_t kLongestCircle = 1024;

/// The placements of one scene's objects.
class Placements {
public:
    /// One object's placement.
    struct Placed {
        std::int32_t node = -1;      ///< the last link of its chain, in the nodes composed
        bool shown = true;           ///< it and every object of its chain are visible
        ChainEnd end = ChainEnd::Root;   ///< why its chain ended
        std::uint32_t broken = 0;    ///< for Missing and Circle: the object whose parent was not followed
    };

    /// Per object of the scene, in its order.
    std::vector<Placed> objects;

    /// Follows and composes every object's chain into `nodes` (emptied
    /// first). Reports nothing: see brokenLinks.
    void compose(const Collections3d::Scene& scene, std::vector<PlacementNode>& nodes);
    /// The first object named `name` at the last compose(), or null (only
    /// when some object had a parent).
    const Collections3d::Object* find(const std::string& name) const;

private:
    void indexNames();
    std::int32_t placeCircle(const std::vector<std::uint32_t>& members, std::size_t first, std::size_t entry,
        std::vector<PlacementNode>& nodes);

    const Collections3d::Scene* scene_ = nullptr;
    std::vector<std::uint32_t> nameSlots_;   // open addressing: object index + 1, 0 empty
    std::vector<std::uint8_t> state_;        // per object: 0 not yet, 1 on the walk, 2 placed
    std::vector<std::uint32_t> walk_;
};

/// Whether the object is scaled along its own axes (turned first, then
/// scaled): an object with a body is, so that it is drawn as it collides.
inline bool scaledLast(const Collections3d::Object& object)
{
    return object.body != nullptr;
}

/// The world placement of `object` through its chain in `scene` (which
/// `object` belongs to, or is a copy of one with the same parent), composed
/// as Placements composes it, in time that grows with the chain.
Mat4 worldPlacement(const Collections3d::Scene& scene, const Collections3d::Object& object);

} // namespace scene
