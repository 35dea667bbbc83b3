/*
 * Builds a tree of boxes over numbered items and keeps it fitted as the items move. build() has
 * Builder split an item list in place, recursively, then walks the finished nodes to record each
 * node's parent and each item's leaf; refit() climbs by those records, while refitAll() passes
 * over all nodes. Refitting changes boxes only, so the grouping and the item order stay as built.
 * renumber() changes the item numbers, and later refits expect boxes in the new order.
 */
#include "scene/bvh.h"

#include <cmath>

namespace scene_query {

namespace {

constexpr int kBins = 12;

struct Builder {
    const std::vector<Aabb>& boxes;
    std::vector<float> centers;  // three per item
    std::vector<Bvh::Node>& nodes;
    std::vector<std::uint32_t>& items;
    std::uint32_t leafSize;

    float center(std::uint32_t item, int axis) const { return centers[item * 3 + axis]; }

    // Splits nodes[index], which holds items[first, first + count).
    void split(std::uint32_t index, std::uint32_t first, std::uint32_t count, int depth)
    {
        Aabb box, centerBox;
        for (std::uint32_t k = first; k < first + count; ++k) {
            box.grow(boxes[items[k]]);
            const float c[3] = {center(items[k], 0), center(items[k], 1), center(items[k], 2)};
            centerBox.grow(c);
        }
        // The node is written as a leaf first, so an early return below leaves it complete. It is
        // reached by index, not by reference, because adding children can move the vector's
        // storage.
        nodes[index].box = box;
        nodes[index].first = first;
        nodes[index].count = count;
        if (count <= leafSize || depth >= Bvh::kMaxDepth)
            return;

        // The cheapest of the bin boundaries along the longest centre extent.
        int axis = 0;
        for (int i = 1; i < 3; ++i)
            if (centerBox.max[i] - centerBox.min[i] > centerBox.max[axis] - centerBox.min[axis])
                axis = i;
        const float low = centerBox.min[axis], extent = centerBox.max[axis] - low;
        std::uint32_t middle = first;
        if (extent > 0 && std::isfinite(extent)) {
            Aabb binBox[kBins];
            std::uint32_t binCount[kBins] = {};
            // Maps centres to bins 0 to 11: with low 0 and extent 6, toBin is 2 and a centre at
            // 2.6 lands in bin 5. The largest centre comes out at 12, hence the clamp.
            const float toBin = kBins / extent;
            auto binOf = [&](std::uint32_t item) {
                const int b = static_cast<int>((center(item, axis) - low) * toBin);
                return b < 0 ? 0 : (b >= kBins ? kBins - 1 : b);
            };
            for (std::uint32_t k = first; k < first + count; ++k) {
                const int b = binOf(items[k]);
                ++binCount[b];
                binBox[b].grow(boxes[items[k]]);
            }
            float leftArea[kBins], rightArea[kBins];
            std::uint32_t leftCount[kBins], rightCount[kBins];
            Aabb grown;
            std::uint32_t n = 0;
            // Two sweeps prepare the cost of every boundary: leftArea[b] and leftCount[b] cover
            // bins 0 to b, rightArea[b] and rightCount[b] cover bin b to the last.
            for (int b = 0; b < kBins; ++b) {
                grown.grow(binBox[b]);
                n += binCount[b];
                leftArea[b] = grown.valid() ? grown.halfArea() : 0;
                leftCount[b] = n;
            }
            grown = Aabb();
            n = 0;
            for (int b = kBins - 1; b >= 0; --b) {
                grown.grow(binBox[b]);
                n += binCount[b];
                rightArea[b] = grown.valid() ? grown.halfArea() : 0;
                rightCount[b] = n;
            }
            float best = 1e38f;
            int bestBin = -1;
            for (int b = 0; b + 1 < kBins; ++b) {
                if (leftCount[b] == 0 || rightCount[b + 1] == 0)
                    continue;
                const float cost = leftArea[b] * leftCount[b] + rightArea[b + 1] * rightCount[b + 1];
                if (cost < best) {
                    best = cost;
                    bestBin = b;
                }
            }
            // A node of up to twice leafSize items may stay whole: with leafSize 4, eight items
            // can remain a leaf if splitting saves nothing, but nine go on to be split.
            if (bestBin >= 0) {
                // A leaf when no split is cheaper than testing every item.
                if (count <= 2 * leafSize && best >= box.halfArea() * count)
                    return;
                // Only this node's own range is reordered, and by the same binOf as the counting,
                // so the left side gets leftCount[bestBin] items.
                middle = static_cast<std::uint32_t>(
                    std::partition(items.begin() + first, items.begin() + first + count,
                        [&](std::uint32_t item) { return binOf(item) <= bestBin; })
                    - items.begin());
            }
        }
        // count is at least 2 here, as it exceeds a leafSize of at least 1, so halving leaves
        // items on both sides.
        if (middle == first || middle == first + count) {
            // All centres alike: halve the list as it is.
            middle = first + count / 2;
        }
        // Children are appended as a pair after their parent, which lets one index name both and
        // lets refitAll() work from the back.
        const std::uint32_t child = static_cast<std::uint32_t>(nodes.size());
        nodes.emplace_back();
        nodes.emplace_back();
        nodes[index].first = child;
        nodes[index].count = 0;
        split(child, first, middle - first, depth + 1);
        split(child + 1, middle, first + count - middle, depth + 1);
    }
};

} // namespace

void Bvh::build(const std::vector<Aabb>& boxes, std::uint32_t leafSize)
{
    nodes.clear();
    items.clear();
    leafOf_.assign(boxes.size(), kNone);
    parent_.clear();
    std::vector<float> centers(boxes.size() * 3);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (!boxes[i].valid())
            continue;
        items.push_back(static_cast<std::uint32_t>(i));
        for (int a = 0; a < 3; ++a)
            centers[i * 3 + a] = 0.5f * (boxes[i].min[a] + boxes[i].max[a]);
    }
    if (items.empty())
        return;
    nodes.reserve(2 * items.size() / std::max<std::uint32_t>(1, leafSize) + 2);
    nodes.emplace_back();
    Builder builder{boxes, std::move(centers), nodes, items, std::max<std::uint32_t>(1, leafSize)};
    builder.split(0, 0, static_cast<std::uint32_t>(items.size()), 0);

    parent_.assign(nodes.size(), kNone);
    for (std::uint32_t n = 0; n < nodes.size(); ++n) {
        const Node& node = nodes[n];
        // A count of 0 marks an inner node, since the splits leave no leaf empty.
        if (node.count == 0) {
            parent_[node.first] = n;
            parent_[node.first + 1] = n;
        } else {
            for (std::uint32_t k = 0; k < node.count; ++k)
                leafOf_[items[node.first + k]] = n;
        }
    }
}

std::vector<std::uint32_t> Bvh::renumber()
{
    // With items {2, 0, 1} the same three numbers are returned: the caller's entry 2 has to move
    // to place 0. Items left out of the build no longer have a number.
    std::vector<std::uint32_t> old = items;
    leafOf_.assign(items.size(), kNone);
    for (std::uint32_t k = 0; k < items.size(); ++k)
        items[k] = k;
    for (std::uint32_t n = 0; n < nodes.size(); ++n)
        if (nodes[n].count > 0)
            for (std::uint32_t k = 0; k < nodes[n].count; ++k)
                leafOf_[nodes[n].first + k] = n;
    return old;
}

void Bvh::refit(std::uint32_t item, const std::vector<Aabb>& boxes)
{
    // The item must have a leaf, which holds() tells. The whole leaf is joined again, so `boxes`
    // must be current for its other items too.
    std::uint32_t n = leafOf_[item];
    Aabb box;
    const Node& leaf = nodes[n];
    for (std::uint32_t k = 0; k < leaf.count; ++k)
        box.grow(boxes[items[leaf.first + k]]);
    nodes[n].box = box;
    // Each box is joined anew from both children instead of grown, so it can shrink as well.
    for (n = parent_[n]; n != kNone; n = parent_[n]) {
        Aabb joined = nodes[nodes[n].first].box;
        joined.grow(nodes[nodes[n].first + 1].box);
        nodes[n].box = joined;
    }
}

void Bvh::refitAll(const std::vector<Aabb>& boxes)
{
    // Children are stored after their parent: from the back, every child is
    // fitted before its parent is.
    for (std::size_t n = nodes.size(); n-- > 0;) {
        Node& node = nodes[n];
        Aabb box;
        if (node.count > 0) {
            for (std::uint32_t k = 0; k < node.count; ++k)
                box.grow(boxes[items[node.first + k]]);
        } else {
            box = nodes[node.first].box;
            box.grow(nodes[node.first + 1].box);
        }
        node.box = box;
    }
}

} // namespace scene_query
