#include "scene/placements.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace c3 = Collections3d;

namespace scene {

namespace {

constexpr std::uint8_t kNotYet = 0, kOnWalk = 1, kPlaced = 2;

std::int32_t addNode(std::vector<PlacementNode>& nodes, std::int32_t parent, const c3::Object& o)
{
    const c3::Transform& t = o.transform;
    nodes.emplace_back();
    PlacementNode* above = parent >= 0 ? &nodes[static_cast<std::size_t>(parent)] : nullptr;
    nodes.back().compose(above, parent, t.position, t.scale, t.rotation, scaledLast(o));
    if (above)
        ++above->riders;
    return static_cast<std::int32_t>(nodes.size() - 1);
}

} // namespace

void Placements::indexNames()
{
    const std::vector<c3::Object>& list = scene_->objects;
    std::size_t capacity = 16;
    while (capacity < 2 * list.size())
        capacity *= 2;
    nameSlots_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t index = 0; index < list.size(); ++index) {
        const std::string& name = list[index].name;
        for (std::size_t slot = std::hash<std::string>()(name) & mask;; slot = (slot + 1) & mask) {
            if (nameSlots_[slot] == 0) {
                nameSlots_[slot] = static_cast<std::uint32_t>(index + 1);
                break;
            }
            // The first object of a name is the one found, as getObject finds it.
            if (list[nameSlots_[slot] - 1].name == name)
                break;
        }
    }
}

const c3::Object* Placements::find(const std::string& name) const
{
    if (nameSlots_.empty())
        return nullptr;
    const std::size_t mask = nameSlots_.size() - 1;
    for (std::size_t slot = std::hash<std::string>()(name) & mask;; slot = (slot + 1) & mask) {
        if (nameSlots_[slot] == 0)
            return nullptr;
        const c3::Object& object = scene_->objects[nameSlots_[slot] - 1];
        if (object.name == name)
            return &object;
    }
}

// The members of a circle, members[first..] in the order each rides on the
// next (the last rides on members[first]). The member at `entry` is placed
// by the whole circle from it, its own transform innermost; returns its node.
std::int32_t Placements::placeCircle(const std::vector<std::uint32_t>& members, std::size_t first, std::size_t entry,
    std::vector<PlacementNode>& nodes)
{
    const std::vector<c3::Object>& list = scene_->objects;
    const std::size_t length = members.size() - first;
    const std::size_t at = entry - first;
    if (length > kLongestCircle)
        return addNode(nodes, -1, list[members[entry]]);
    std::int32_t node = -1;
    for (std::size_t t = length; t-- > 0;)
        node = addNode(nodes, node, list[members[first + (at + t) % length]]);
    return node;
}

void Placements::compose(const c3::Scene& scene, std::vector<PlacementNode>& nodes)
{
    scene_ = &scene;
    const std::vector<c3::Object>& list = scene.objects;
    const std::size_t count = list.size();
    objects.assign(count, Placed{});
    nodes.clear();
    nodes.reserve(count);

    bool parents = false;
    for (const c3::Object& object : list)
        parents = parents || !object.parent.empty();
    if (!parents) {
        nameSlots_.clear();
        for (std::size_t i = 0; i < count; ++i) {
            objects[i].node = addNode(nodes, -1, list[i]);
            objects[i].shown = list[i].visible;
        }
        return;
    }

    indexNames();
    state_.assign(count, kNotYet);
    auto indexOf = [&](const c3::Object* o) { return static_cast<std::uint32_t>(o - list.data()); };
    for (std::size_t start = 0; start < count; ++start) {
        if (state_[start] == kPlaced)
            continue;
        // Up the chain until an object already placed, a root, a missing
        // parent or a circle; then place the walk from the top down.
        walk_.clear();
        std::uint32_t x = static_cast<std::uint32_t>(start);
        Placed top;
        std::int32_t above = -1;   // the node the top of the walk rides on
        bool aboveShown = true;
        std::size_t circleFrom = 0;
        bool circle = false;
        for (;;) {
            state_[x] = kOnWalk;
            walk_.push_back(x);
            const c3::Object& o = list[x];
            if (o.parent.empty())
                break;
            const c3::Object* p = find(o.parent);
            if (p == nullptr) {
                top.end = ChainEnd::Missing;
                top.broken = x;
                break;
            }
            const std::uint32_t pi = indexOf(p);
            if (state_[pi] == kPlaced) {
                const Placed& placed = objects[pi];
                top.end = placed.end;
                top.broken = placed.broken;
                above = placed.node;
                aboveShown = placed.shown;
                break;
            }
            if (state_[pi] == kOnWalk) {
                circle = true;
                circleFrom = static_cast<std::size_t>(std::find(walk_.begin(), walk_.end(), pi) - walk_.begin());
                break;
            }
            x = pi;
        }
        std::size_t below = walk_.size();   // the walk's objects not on a circle: walk_[0, below)
        if (circle) {
            below = circleFrom;
            const std::size_t length = walk_.size() - circleFrom;
            bool allShown = true;
            for (std::size_t k = circleFrom; k < walk_.size(); ++k)
                allShown = allShown && list[walk_[k]].visible;
            for (std::size_t k = circleFrom; k < walk_.size(); ++k) {
                Placed& placed = objects[walk_[k]];
                placed.node = placeCircle(walk_, circleFrom, k, nodes);
                placed.shown = length > kLongestCircle ? list[walk_[k]].visible : allShown;
                placed.end = ChainEnd::Circle;
                // The member whose parent is this one: the walk from here stops
                // there. A circle too long to follow names one link for all.
                placed.broken = length > kLongestCircle ? walk_.back()
                                                        : walk_[circleFrom + (k - circleFrom + length - 1) % length];
                state_[walk_[k]] = kPlaced;
            }
            const Placed& entry = objects[walk_[circleFrom]];
            top.end = entry.end;
            top.broken = entry.broken;
            above = entry.node;
            aboveShown = entry.shown;
        }
        for (std::size_t k = below; k-- > 0;) {
            const std::uint32_t i = walk_[k];
            Placed& placed = objects[i];
            placed.node = addNode(nodes, above, list[i]);
            placed.shown = aboveShown && list[i].visible;
            placed.end = top.end;
            placed.broken = top.broken;
            state_[i] = kPlaced;
            above = placed.node;
            aboveShown = placed.shown;
        }
    }
}

Mat4 worldPlacement(const c3::Scene& scene, const c3::Object& object)
{
    // Short chains look their parents up one by one; a long one pays once
    // for a table of names, so a chain costs its length, not its length
    // times the scene.
    constexpr std::size_t kShortChain = 8;
    std::unordered_map<std::string_view, const c3::Object*> names;
    auto find = [&](const std::string& name) -> const c3::Object* {
        if (names.empty())
            return scene.find(name);
        auto found = names.find(name);
        return found == names.end() ? nullptr : found->second;
    };
    std::vector<const c3::Object*> chain;
    std::unordered_set<const c3::Object*> inChain;
    const c3::Object* current = &object;
    chain.push_back(current);
    while (!current->parent.empty()) {
        if (chain.size() == kShortChain && names.empty()) {
            names.reserve(scene.objects.size());
            for (const c3::Object& o : scene.objects)
                names.emplace(o.name, &o);   // keeps the first of a name
            inChain.insert(chain.begin(), chain.end());
        }
        const c3::Object* parent = find(current->parent);
        if (parent == nullptr)
            break;
        const bool seen = inChain.empty() ? std::find(chain.begin(), chain.end(), parent) != chain.end()
                                          : inChain.count(parent) != 0;
        if (seen)
            break;
        chain.push_back(parent);
        if (!inChain.empty())
            inChain.insert(parent);
        current = parent;
    }
    PlacementNode node, above;
    for (std::size_t k = chain.size(); k-- > 0;) {
        const c3::Transform& t = chain[k]->transform;
        node.compose(k + 1 < chain.size() ? &above : nullptr, -1, t.position, t.scale, t.rotation, scaledLast(*chain[k]));
        above = node;
    }
    return node.matrix();
}

} // namespace scene
