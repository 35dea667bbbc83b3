// Puts objects' placement chains on GL's modelview as the reference stream
// does (each link's translate, scale and rotations, outermost first, on top
// of the view), but keeps what it built: the next object's chain costs only
// the links it does not share with the chain GL holds, and GL's matrix
// stack keeps a few chains to come back to. GL's arithmetic, and what it
// knows of each matrix, come out as in the stream, so the pixels do too; a
// chain 100,000 links deep drawn link by link costs one link per object.
#pragma once

#include "frame/placement.h"

#include <cstdint>
#include <vector>

class PlacementStack {
public:
    /// Starts from the view GL's modelview holds now (saved on GL's stack).
    void begin(const std::vector<PlacementNode>& nodes);
    /// Makes GL's modelview the view followed by the chain of `node`.
    void moveTo(std::uint32_t node);
    /// Puts the view back as GL's modelview and GL's stack as begin() found it.
    void end();

    /// Links multiplied onto GL's modelview so far (for tests).
    std::uint64_t linksApplied = 0;

private:
    void restoreTo(std::size_t saved);
    void apply(std::int32_t node);
    bool worthSaving(std::int32_t node) const;
    void save();
    void rebase();

    const std::vector<PlacementNode>* nodes_ = nullptr;
    // Chains whose matrices lie on GL's stack, outermost first; -1 is the view.
    std::vector<std::int32_t> saved_;
    std::int32_t current_ = -1;    // the chain GL's modelview holds
    int room_ = 0;                 // stack entries still free for saving chains
    std::vector<std::int32_t> path_, rebasePath_;
    std::vector<std::uint32_t> mark_;   // per node: this stamp when it is saved
    std::uint32_t stamp_ = 1;
};
