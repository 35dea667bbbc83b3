/*
 * Keeps two framebuffer pictures for each render target and swaps them, so one can be sampled
 * while the other is drawn. A drawing runs beginDrawing(), the caller's draws, then
 * finishDrawing(), which flips `front`; shown() gives the texture at `front`. endFrame() advances
 * the frame count that beginDrawing() and shown() stamp into a pair, and drops pairs left unused.
 */
#include "render/target_pictures.h"

#include "messages.h"

#include <algorithm>

namespace {

// Frames a target's pictures are kept after it was last used.
constexpr std::uint64_t kKeptFrames = 120;

int side(int pixels)
{
    return std::clamp(pixels, 1, 4096);
}

} // namespace

TargetPictures::~TargetPictures()
{
    const bool same = context_ == gl_framebuffers::contextId();
    for (auto& entry : pairs_)
        for (gl_framebuffers::Picture& picture : entry.second.pictures)
            gl_framebuffers::release(picture, same);
}

bool TargetPictures::beginDrawing(const Collections3d::RenderTarget& target)
{
    const std::uint64_t context = gl_framebuffers::contextId();
    // Pictures made in another context cannot be used in this one, so all pairs go and shown()
    // returns 0 until a target is drawn again.
    if (context != context_) {
        for (auto& entry : pairs_)
            for (gl_framebuffers::Picture& picture : entry.second.pictures)
                gl_framebuffers::release(picture, false);
        pairs_.clear();
        context_ = context;
    }
    Pair& pair = pairs_[&target];
    pair.lastUsed = frame_;
    gl_framebuffers::Picture& back = pair.pictures[1 - pair.front];
    const int width = side(target.width), height = side(target.height);
    if (back.framebuffer == 0 || back.width != width || back.height != height || (back.depth != 0) != target.depth) {
        const unsigned int status = gl_framebuffers::make(back, width, height, target.depth, false);
        if (status != 0) {
            // A failing target is retried on each call but reported once; after 256 reported
            // targets, further ones fail silently. `front` is unchanged, so the last finished
            // picture can still be shown.
            if (failed_.size() < 256 && failed_.insert(&target).second)
                messages::say(messages::targetNotMade, target.name, width, height, status);
            return false;
        }
    }
    gl_framebuffers::bind(back.framebuffer);
    return true;
}

void TargetPictures::finishDrawing(const Collections3d::RenderTarget& target)
{
    auto found = pairs_.find(&target);
    if (found == pairs_.end())
        return;
    // Call this only after beginDrawing() returned true: the flip does not check that the hidden
    // picture was drawn.
    found->second.front = 1 - found->second.front;
    found->second.drawn = true;
}

unsigned int TargetPictures::shown(const Collections3d::RenderTarget& target)
{
    auto found = pairs_.find(&target);
    if (found == pairs_.end() || !found->second.drawn)
        return 0;
    found->second.lastUsed = frame_;
    return found->second.pictures[found->second.front].color;
}

void TargetPictures::endFrame()
{
    ++frame_;
    const bool same = context_ == gl_framebuffers::contextId();
    for (auto entry = pairs_.begin(); entry != pairs_.end();) {
        // A pair last used in frame 10 survives while the count is up to 130 and goes when it
        // reaches 131.
        if (frame_ - entry->second.lastUsed > kKeptFrames) {
            for (gl_framebuffers::Picture& picture : entry->second.pictures)
                gl_framebuffers::release(picture, same);
            entry = pairs_.erase(entry);
        } else {
            ++entry;
        }
    }
}
