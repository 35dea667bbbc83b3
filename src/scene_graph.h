// How an object's chain of parents is followed: from the object up, each
// parent being the first object of its name, until an object without a
// parent, a parent that is missing, or one already in the chain (which
// would close a circle). The scene and the draw list follow the same rule,
// each with its own way of finding a name.
#pragma once

#include <brasslark/scene3d.h>

#include <string>

namespace scene_graph {

/// Why a chain ended.
enum class ChainEnd {
    Root,      ///< at an object without a parent
    Missing,   ///< at a parent name no object has
    Circle,    ///< at a parent already in the chain
};

/// Walks the chain of `object`, calling visit(const Object&) for the object
/// and then for each parent, innermost first. `find(name)` gives the first
/// object of a name or null; `inChain(object)` says whether it was visited
/// already in this walk. Returns why the chain ended; `brokenLink` is the
/// object whose parent could not be followed (for Missing and Circle).
template <class Find, class InChain, class Visit>
ChainEnd walkParents(const Collections3d::Object& object, Find&& find, InChain&& inChain, Visit&& visit,
    const Collections3d::Object*& brokenLink)
{
    const Collections3d::Object* current = &object;
    visit(*current);
    while (!current->parent.empty()) {
        const Collections3d::Object* parent = find(current->parent);
        if (parent == nullptr || inChain(*parent)) {
            brokenLink = current;
            return parent == nullptr ? ChainEnd::Missing : ChainEnd::Circle;
        }
        visit(*parent);
        current = parent;
    }
    return ChainEnd::Root;
}

} // namespace scene_graph
