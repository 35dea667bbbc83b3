#include "render/placement_stack.h"

#include "gl/fixed_function.h"

#include <SFML/OpenGL.hpp>

#include <algorithm>

void PlacementStack::begin(const std::vector<PlacementNode>& nodes)
{
    nodes_ = &nodes;
    if (mark_.size() < nodes.size())
        mark_.resize(nodes.size() + nodes.size() / 2, 0);
    if (++stamp_ == 0) {
        std::fill(mark_.begin(), mark_.end(), 0);
        stamp_ = 1;
    }
    GLint depth = 0, most = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &most);
    // The view and the chain drawn take one entry each; one stays spare.
    room_ = std::max(most - depth - 3, 0);
    glPushMatrix();
    saved_.assign(1, -1);
    current_ = -1;
}

void PlacementStack::apply(std::int32_t node)
{
    const PlacementNode& n = (*nodes_)[static_cast<std::size_t>(node)];
    fixed_function::multiplyTransform(n.position, n.scale, n.rotation, n.scaleLast);
    ++linksApplied;
    current_ = node;
}

void PlacementStack::restoreTo(std::size_t saved)
{
    while (saved_.size() > saved + 1) {
        glPopMatrix();
        mark_[static_cast<std::size_t>(saved_.back())] = 0;
        saved_.pop_back();
        ++room_;
    }
    glPopMatrix();
    glPushMatrix();
    current_ = saved_[saved];
}

bool PlacementStack::worthSaving(std::int32_t node) const
{
    return node >= 0 && (*nodes_)[static_cast<std::size_t>(node)].riders > 1 && saved_.back() != node;
}

void PlacementStack::save()
{
    if (room_ == 0)
        rebase();
    if (room_ == 0)
        return;
    glPushMatrix();
    saved_.push_back(current_);
    mark_[static_cast<std::size_t>(current_)] = stamp_;
    --room_;
}

// GL's stack is full of chains saved further up: start again from the
// view and keep only the deepest ones on the chain GL holds, so that the
// objects riding down a long chain keep finding their parents close by.
void PlacementStack::rebase()
{
    std::vector<std::int32_t>& path = rebasePath_;
    path.clear();
    for (std::int32_t n = current_; n >= 0; n = (*nodes_)[static_cast<std::size_t>(n)].parent)
        path.push_back(n);
    restoreTo(0);
    int keep = room_ / 2;
    // From the chain's end up: the first `keep` nodes worth coming back to.
    std::size_t from = 0;
    for (std::size_t k = 1; k < path.size() && keep > 0; ++k)
        if ((*nodes_)[static_cast<std::size_t>(path[k])].riders > 1) {
            from = k;
            --keep;
        }
    for (std::size_t k = path.size(); k-- > 0;) {
        apply(path[k]);
        if (k > 0 && k <= from && worthSaving(current_) && room_ > 0) {
            glPushMatrix();
            saved_.push_back(current_);
            mark_[static_cast<std::size_t>(current_)] = stamp_;
            --room_;
        }
    }
}

void PlacementStack::moveTo(std::uint32_t target)
{
    const std::int32_t goal = static_cast<std::int32_t>(target);
    if (goal == current_)
        return;
    const std::vector<PlacementNode>& nodes = *nodes_;
    // Up from the goal to the chain GL holds, or to the nearest chain saved.
    path_.clear();
    std::int32_t n = goal;
    while (n >= 0 && n != current_ && mark_[static_cast<std::size_t>(n)] != stamp_) {
        path_.push_back(n);
        n = nodes[static_cast<std::size_t>(n)].parent;
    }
    if (n != current_) {
        std::size_t at = saved_.size() - 1;
        while (saved_[at] != n)
            --at;
        restoreTo(at);
    } else if (worthSaving(current_)) {
        // Going down from a chain other objects ride on too: keep it to come back to.
        save();
    }
    for (std::size_t k = path_.size(); k-- > 0;) {
        apply(path_[k]);
        if (k > 0 && worthSaving(current_))
            save();
    }
}

void PlacementStack::end()
{
    for (std::size_t k = 0; k < saved_.size(); ++k)
        glPopMatrix();
    for (std::int32_t n : saved_)
        if (n >= 0)
            mark_[static_cast<std::size_t>(n)] = 0;
    saved_.clear();
    current_ = -1;
}
