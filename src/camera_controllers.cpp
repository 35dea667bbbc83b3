/*
 * Turns a step's input into camera motion, for a camera that walks or flies and for one that
 * circles a target. The first adds mouse turns to the camera's own angles, then builds a move from
 * keys and velocity and applies it directly or through the scene's capsule collision. The second
 * keeps yaw, pitch and distance itself, repairs them each step, and derives the whole camera
 * placement from them. Both share the angle helpers and refuse a negative or non-finite time,
 * reporting it once per call site.
 */
#include <brasslark/camera_controllers.h>

#include "messages.h"

#include <cmath>

namespace {

// Said once: a bad time or bad settings tend to come every step.
void reportOnce(bool& said, const messages::Message& message, const char* who)
{
    if (!said)
        messages::say(message, who);
    said = true;
}

float clampPitch(float pitch, float limit)
{
    // A NaN limit counts as 90 and others are held to 0..90, so limit 120 and pitch 100 give 90.
    // fmax drops a NaN pitch, which comes out as -l.
    const float l = std::fmin(90.f, std::fmax(0.f, limit == limit ? limit : 90.f));
    return std::fmin(l, std::fmax(-l, pitch));
}

float wrapDegrees(float angle)
{
    // fmod keeps the sign: 370 becomes 10, -370 becomes -10.
    return std::fmod(angle, 360.f);
}

float held(const Input& input, sf::Keyboard::Key a, sf::Keyboard::Key b)
{
    return input.keyHeld(a) || input.keyHeld(b) ? 1.f : 0.f;
}

} // namespace

void FirstPersonController::turn(Collections3d::Camera& camera, float yawDegrees, float pitchDegrees) const
{
    if (std::isfinite(yawDegrees))
        camera.yaw = wrapDegrees(camera.yaw + yawDegrees);
    if (std::isfinite(pitchDegrees))
        camera.pitch = clampPitch(camera.pitch + pitchDegrees, pitchLimit);
}

bool FirstPersonController::lookAt(Collections3d::Camera& camera, v3f target) const
{
    if (!camera.lookAt(target))
        return false;
    camera.pitch = clampPitch(camera.pitch, pitchLimit);
    return true;
}

void FirstPersonController::update(Collections3d::Camera& camera, const Input& input, float seconds,
    const Collections3d::Scene* scene)
{
    const float dy = static_cast<float>(input.mouseDelta.y) * (invertY ? -1.f : 1.f);
    turn(camera, static_cast<float>(input.mouseDelta.x) * mouseSensitivity, dy * mouseSensitivity);
    // Reset before the early returns, so a refused step reports the camera's present place and no
    // stale collision result.
    last = Collections3d::MoveResult();
    last.position = camera.position;
    // The negated comparison also catches NaN. The mouse turn above needs no time and has already
    // been applied.
    if (!(seconds >= 0) || !std::isfinite(seconds)) {
        static bool said = false;
        reportOnce(said, messages::controllerBadStep, "FirstPersonController");
        return;
    }

    using K = sf::Keyboard;
    const float ahead = held(input, K::W, K::Up) - held(input, K::S, K::Down);
    const float aside = held(input, K::D, K::Right) - held(input, K::A, K::Left);
    const float rise = flying ? (input.keyHeld(K::Space) ? 1.f : 0.f) - (input.keyHeld(K::LShift) ? 1.f : 0.f) : 0.f;
    // Level walking goes by the heading alone, wherever the camera looks.
    const v3f forward = flying ? camera.forward() : cameraForward(camera.yaw, 0, 0);
    const v3f right = flying ? camera.right() : cameraRight(camera.yaw, 0, 0);
    v3f wish = forward * ahead + right * aside + v3f{0, rise, 0};
    // Diagonals are no faster than straight lines.
    if (lengthSquared(wish) > 1)
        wish = normalize(wish);
    // Velocity joins after the normalizing, so it is neither capped nor scaled by speed.
    const v3f move = (wish * speed + velocity) * seconds;
    // NaN or infinite settings would carry the camera to NaN or infinity,
    // where nothing brings it back. The body's sizes count with collision.
    const bool sizesUsed = collide && scene;
    // Finite factors can still overflow when multiplied, hence the test of the product too.
    if (!std::isfinite(speed) || !isFinite(velocity) || !isFinite(move)
        || (sizesUsed && !(std::isfinite(height) && std::isfinite(eyeHeight)))) {
        static bool said = false;
        reportOnce(said, messages::controllerBadSettings, "FirstPersonController");
        return;
    }

    if (collide && scene) {
        // Offset from the capsule's middle to the eye: height 1.8 and eyeHeight 1.6 give 0.7.
        const v3f eye{0, eyeHeight - height / 2, 0};
        const v3f body = camera.position - eye;
        last = scene->moveCapsule(body, body + move, radius, height, solids);
        camera.position = last.position + eye;
        // The collision result holds the capsule's middle; callers get the eye position in both
        // branches.
        last.position = camera.position;
    } else {
        camera.position += move;
        last.position = camera.position;
    }
}

void OrbitController::update(Collections3d::Camera& camera, const Input& input, float seconds)
{
    if (input.buttonHeld(dragButton)) {
        yaw += static_cast<float>(input.mouseDelta.x) * dragSensitivity;
        pitch += static_cast<float>(input.mouseDelta.y) * dragSensitivity;
    }
    if (!(seconds >= 0) || !std::isfinite(seconds)) {
        static bool said = false;
        reportOnce(said, messages::controllerBadStep, "OrbitController");
    } else {
        using K = sf::Keyboard;
        yaw += (held(input, K::Right, K::Right) - held(input, K::Left, K::Left)) * keySpeed * seconds;
        pitch += (held(input, K::Down, K::Down) - held(input, K::Up, K::Up)) * keySpeed * seconds;
    }
    // Each notch divides by the factor: 1.25 and two notches take 10 to 6.4. A factor of zero or
    // less is skipped, as pow could give zero or NaN.
    if (input.wheel != 0 && std::isfinite(input.wheel) && zoomFactor > 0)
        distance /= std::pow(zoomFactor, input.wheel);
    if (!std::isfinite(distance))
        distance = maxDistance;
    // The maximum is applied last, so it wins if the two limits cross.
    distance = std::fmin(maxDistance, std::fmax(minDistance, distance));
    yaw = std::isfinite(yaw) ? wrapDegrees(yaw) : 0.f;
    pitch = std::isfinite(pitch) ? clampPitch(pitch, pitchLimit) : 0.f;
    place(camera);
}

void OrbitController::place(Collections3d::Camera& camera) const
{
    camera.yaw = yaw;
    camera.pitch = pitch;
    // Backing away from the target along the view direction keeps it in the centre of view.
    camera.position = target - cameraForward(yaw, pitch, camera.roll) * distance;
}
