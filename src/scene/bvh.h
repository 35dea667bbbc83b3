// A bounding volume hierarchy over boxes, the one spatial structure of the
// scene queries: the objects of a scene by their world bounds, and the
// triangles of each mesh in its own space. Built by binned surface-area
// splits; a moved item is refitted in place, along its path to the root.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace scene_query {

/// An axis-aligned box; empty (min above max) by default.
struct Aabb {
    float min[3] = {1e30f, 1e30f, 1e30f};   ///< smallest corner
    float max[3] = {-1e30f, -1e30f, -1e30f};  ///< largest corner

    /// Whether it holds at least one point.
    bool valid() const { return min[0] <= max[0] && min[1] <= max[1] && min[2] <= max[2]; }
    /// Grows to hold the point.
    void grow(const float p[3])
    {
        for (int i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], p[i]);
            max[i] = std::max(max[i], p[i]);
        }
    }
    /// Grows to hold the box.
    void grow(const Aabb& b)
    {
        for (int i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], b.min[i]);
            max[i] = std::max(max[i], b.max[i]);
        }
    }
    /// Whether the boxes share a point.
    bool overlaps(const Aabb& b) const
    {
        return min[0] <= b.max[0] && b.min[0] <= max[0] && min[1] <= b.max[1] && b.min[1] <= max[1]
            && min[2] <= b.max[2] && b.min[2] <= max[2];
    }
    /// Half the surface area, the cost measure of the splits.
    float halfArea() const
    {
        const float x = max[0] - min[0], y = max[1] - min[1], z = max[2] - min[2];
        return x * y + y * z + z * x;
    }
};

/// Where a ray meets a box: the entry distance, or false when it misses it
/// within [0, limit]. `inverse` holds 1 / direction per axis (large, not
/// infinite, for a zero component).
inline bool rayEntersBox(const Aabb& box, const float origin[3], const float inverse[3], float limit, float& entry)
{
    float near = 0, far = limit;
    for (int i = 0; i < 3; ++i) {
        float t0 = (box.min[i] - origin[i]) * inverse[i];
        float t1 = (box.max[i] - origin[i]) * inverse[i];
        if (t0 > t1)
            std::swap(t0, t1);
        near = t0 > near ? t0 : near;
        far = t1 < far ? t1 : far;
        if (near > far)
            return false;
    }
    entry = near;
    return true;
}

/// The hierarchy. Children of an inner node are stored side by side.
class Bvh {
public:
    /// A node: a leaf holds `count` items from `items[first]`; an inner node
    /// (count 0) has its children at `first` and `first + 1`.
    struct Node {
        Aabb box;                 ///< holds every item below
        std::uint32_t first = 0;  ///< first item, or first child
        std::uint32_t count = 0;  ///< items of a leaf; 0 for an inner node
    };
    std::vector<Node> nodes;              ///< nodes[0] is the root (absent when there are no items)
    std::vector<std::uint32_t> items;     ///< item numbers, leaf by leaf

    /// Builds over the items' boxes (item i is boxes[i]; invalid boxes are
    /// left out), at most `leafSize` items a leaf, and no deeper than
    /// kMaxDepth (so the fixed traversal stacks hold every path).
    void build(const std::vector<Aabb>& boxes, std::uint32_t leafSize);
    /// Takes item `item`'s new box: its leaf and every node above grow or
    /// shrink to fit. The item must have been in the build.
    void refit(std::uint32_t item, const std::vector<Aabb>& boxes);
    /// Takes every item's new box at once: each node is fitted again, leaves
    /// first (the items' grouping stays).
    void refitAll(const std::vector<Aabb>& boxes);
    /// Renumbers the items in leaf order (items[k] becomes k), for callers
    /// that reorder their own arrays to match; returns the old numbers.
    std::vector<std::uint32_t> renumber();
    /// Whether `item` was in the build.
    bool holds(std::uint32_t item) const { return item < leafOf_.size() && leafOf_[item] != kNone; }

    /// Visits the leaves the ray enters within `limit`, nearer boxes first.
    /// `visit(item, limit)` may lower `limit` (to the nearest hit so far),
    /// which prunes what is left.
    template <class Visit>
    void ray(const float origin[3], const float inverse[3], float& limit, Visit&& visit) const
    {
        if (nodes.empty())
            return;
        std::uint32_t stack[64];
        int top = 0;
        float entry = 0;
        if (!rayEntersBox(nodes[0].box, origin, inverse, limit, entry))
            return;
        stack[top++] = 0;
        while (top > 0) {
            const Node& node = nodes[stack[--top]];
            if (node.count > 0) {
                for (std::uint32_t k = 0; k < node.count; ++k)
                    visit(items[node.first + k], limit);
                continue;
            }
            float ta = 0, tb = 0;
            const bool a = rayEntersBox(nodes[node.first].box, origin, inverse, limit, ta);
            const bool b = rayEntersBox(nodes[node.first + 1].box, origin, inverse, limit, tb);
            // The nearer child goes on top, so it is visited first.
            if (a && b) {
                const std::uint32_t nearChild = ta <= tb ? node.first : node.first + 1;
                stack[top++] = nearChild == node.first ? node.first + 1 : node.first;
                stack[top++] = nearChild;
            } else if (a) {
                stack[top++] = node.first;
            } else if (b) {
                stack[top++] = node.first + 1;
            }
        }
    }

    /// Visits every item whose leaf box overlaps `box`: visit(item).
    template <class Visit>
    void overlap(const Aabb& box, Visit&& visit) const
    {
        if (nodes.empty())
            return;
        std::uint32_t stack[64];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& node = nodes[stack[--top]];
            if (!node.box.overlaps(box))
                continue;
            if (node.count > 0) {
                for (std::uint32_t k = 0; k < node.count; ++k)
                    visit(items[node.first + k]);
                continue;
            }
            stack[top++] = node.first;
            stack[top++] = node.first + 1;
        }
    }

    /// Deepest level a build makes; leaves there hold what is left.
    static constexpr int kMaxDepth = 48;

private:
    static constexpr std::uint32_t kNone = 0xffffffffu;
    std::vector<std::uint32_t> parent_;   // per node; kNone for the root
    std::vector<std::uint32_t> leafOf_;   // per item: its leaf, or kNone
};

} // namespace scene_query
