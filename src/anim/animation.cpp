// The public animation API: the player's state changes, time advancing
// with the step, and the scene's animation queries. The poses themselves
// are made in src/anim/.
#include <brasslark/animation.h>
#include <brasslark/model_data.h>

#include "anim/pose.h"
#include "anim/sampling.h"
#include "messages.h"

#include <cmath>

namespace Collections3d {

int ModelRig::findAnimation(const std::string& name) const
{
    // Names are compared exactly, one by one, and the first match wins, so of two animations with
    // the same name only the earlier can be reached by name.
    for (std::size_t i = 0; i < animations.size(); ++i)
        if (animations[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int ModelRig::findNode(const std::string& name) const
{
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// The pose is left out of the copy: a copied player shares the playback and fade state but none of
// the pose held by the original.
AnimationPlayer::AnimationPlayer(const AnimationPlayer& other)
    : current(other.current), previous(other.previous), fadeSeconds(other.fadeSeconds),
      fadeElapsed(other.fadeElapsed), paused(other.paused)
{
}

AnimationPlayer& AnimationPlayer::operator=(const AnimationPlayer& other)
{
    // Without this test, assigning a player to itself would reach the reset below and drop its own
    // pose.
    if (this != &other) {
        current = other.current;
        previous = other.previous;
        fadeSeconds = other.fadeSeconds;
        fadeElapsed = other.fadeElapsed;
        paused = other.paused;
        pose.reset();
    }
    return *this;
}

AnimationPlayer::~AnimationPlayer() = default;

namespace {

AnimationPlayback playbackOf(int index, const std::string& name, float speed, bool loop)
{
    AnimationPlayback playback;
    playback.index = index;
    playback.name = name;
    playback.speed = speed;
    playback.loop = loop;
    return playback;
}

} // namespace

void AnimationPlayer::play(const std::string& name, float speed, bool loop)
{
    // The name is stored unchecked with index -1, since no model is at hand here; lookUp() turns
    // it into an index at the next advance().
    current = playbackOf(-1, name, speed, loop);
    previous = AnimationPlayback();
    fadeSeconds = fadeElapsed = 0;
}

void AnimationPlayer::play(int index, float speed, bool loop)
{
    current = playbackOf(index < 0 ? -1 : index, "", speed, loop);
    previous = AnimationPlayback();
    fadeSeconds = fadeElapsed = 0;
}

void AnimationPlayer::crossFade(const std::string& name, float seconds, float speed, bool loop)
{
    // Written as a negation so that NaN takes this path too, along with zero and negative lengths:
    // the switch is then immediate.
    if (!(seconds > 0)) {
        play(name, speed, loop);
        return;
    }
    // This must come before current is overwritten. When a fade is already running, its outgoing
    // animation is dropped and the new fade starts from the incoming one.
    previous = current;
    current = playbackOf(-1, name, speed, loop);
    fadeSeconds = seconds;
    fadeElapsed = 0;
}

void AnimationPlayer::crossFade(int index, float seconds, float speed, bool loop)
{
    if (!(seconds > 0)) {
        play(index, speed, loop);
        return;
    }
    previous = current;
    current = playbackOf(index < 0 ? -1 : index, "", speed, loop);
    fadeSeconds = seconds;
    fadeElapsed = 0;
}

void AnimationPlayer::stop()
{
    current = AnimationPlayback();
    previous = AnimationPlayback();
    fadeSeconds = fadeElapsed = 0;
}

bool AnimationPlayer::finished(const ModelData& model) const
{
    if (!model.rig || current.loop)
        return false;
    // Resolved afresh because advance() may not have turned a name into an index yet; an animation
    // the model lacks counts as not finished.
    const int index = anim::resolve(current, *model.rig);
    if (index < 0)
        return false;
    const double duration = model.rig->animations[static_cast<std::size_t>(index)].duration;
    // Playing backwards ends at the start instead of the end. With a duration of 2, speed 1 is
    // finished at time 2 and speed -1 at time 0; speed 0 is judged as forward.
    return current.speed >= 0 ? current.time >= duration : current.time <= 0;
}

namespace {

// Looks a playback's animation up in the model: by name once, or checks the
// index. What the model lacks is reported and dropped.
void lookUp(AnimationPlayback& playback, const ModelData& model)
{
    if (!playback.named())
        return;
    const ModelRig& rig = *model.rig;
    const int index = anim::resolve(playback, rig);
    if (index < 0) {
        if (playback.index >= 0)
            messages::say(messages::animationIndexMissing, playback.index, model.path);
        else
            messages::say(messages::animationNameMissing, playback.name, model.path);
        // Resetting the playback also keeps the message from being repeated at every later step.
        playback = AnimationPlayback();
        return;
    }
    playback.index = index;
    playback.name.clear();
}

void step(AnimationPlayback& playback, double seconds, const ModelRig& rig)
{
    if (playback.index < 0)
        return;
    const float duration = rig.animations[static_cast<std::size_t>(playback.index)].duration;
    const double moved = playback.time + seconds * playback.speed;
    // A time that overflows or turns NaN restarts at 0, so that placeTime() is handed finite times
    // only.
    playback.time = std::isfinite(moved) ? anim::placeTime(moved, duration, playback.loop) : 0;
}

} // namespace

void AnimationPlayer::advance(float seconds, const ModelData& model)
{
    if (!model.rig) {
        if (posed()) {
            messages::say(messages::modelNotAnimated, model.path);
            stop();
        }
        return;
    }
    // Done before the pause test, so a missing animation is reported and dropped even while the
    // player is paused or the step has no length.
    lookUp(current, model);
    lookUp(previous, model);
    if (!current.named() && !previous.named())
        fadeSeconds = fadeElapsed = 0;  // nothing left to fade between
    if (paused || !(seconds > 0) || !std::isfinite(seconds))
        return;
    if (fadeSeconds > 0) {
        fadeElapsed += seconds;
        // The step that reaches the fade's length ends it: with a fade of 0.5 and steps of 0.2,
        // the third step brings 0.6, and only current is left.
        if (!(fadeElapsed < fadeSeconds)) {
            previous = AnimationPlayback();
            fadeSeconds = fadeElapsed = 0;
        }
    }
    // Both playbacks move, so the outgoing animation keeps playing while it fades out.
    step(current, seconds, *model.rig);
    step(previous, seconds, *model.rig);
}

} // namespace Collections3d
