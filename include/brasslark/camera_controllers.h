/// \file
/// Camera controllers that steer the 3D canvas's camera record from the
/// input of the last poll: a first-person walker (keys and mouse-look, with
/// optional collision) and an orbit around a point (mouse drag and wheel).
/// Each is a plain record of settings with one update() to call every step.
#pragma once

#include "collision.h"
#include "input.h"
#include "scene3d.h"

/// Walks the camera like a first-person game: W/S or Up/Down forward and
/// back, A/D or Left/Right sideways, Space and Left Shift up and down when
/// flying; the mouse turns it (pair with Engine::grabMouse(true)). Speeds
/// are per second, so the same settings hold for any step length.
struct FirstPersonController {
    /// Walking speed, world units per second.
    float speed = 4;
    /// Degrees turned per pixel the mouse moves.
    float mouseSensitivity = 0.15f;
    /// Looking up or down stops this many degrees from straight up or down.
    float pitchLimit = 85;
    /// Moving the mouse up looks down.
    bool invertY = false;
    /// Forward goes where the camera looks, up and down included, and Space
    /// and Left Shift rise and sink; otherwise walking stays level.
    bool flying = false;

    /// Collide with the scene's solid objects (Object::solid) given to update().
    bool collide = false;
    /// Radius of the walker's body, an upright capsule.
    float radius = 0.3f;
    /// Height of the body from its feet to the top of its head.
    float height = 1.8f;
    /// Height of the camera above the feet.
    float eyeHeight = 1.6f;
    /// Which solid objects stop the walker (every solid one by default).
    Collections3d::QueryFilter solids;
    /// Movement the game adds, units per second (gravity, a jump, a push),
    /// moved together with the walk and through the same collision.
    v3f velocity;
    /// What the collision of the last update() did (position, grounded, ...);
    /// without collision, just the new position.
    Collections3d::MoveResult last;

    /// One step: turns by Input::mouseDelta, then moves by the keys held and
    /// `velocity` over `seconds`, through `scene`'s solid objects when
    /// `collide` is on and a scene is given. A non-finite or negative
    /// `seconds` moves nothing, and so do settings that would carry the
    /// camera to NaN or infinity (a `speed` or `velocity` not finite, a move
    /// too long for a float, with collision a `height` or `eyeHeight` not
    /// finite): each said once, an error through the Log.
    void update(Collections3d::Camera& camera, const Input& input, float seconds,
        const Collections3d::Scene* scene = nullptr);
    /// Turns the camera by yaw and pitch degrees, keeping the pitch within the limit.
    void turn(Collections3d::Camera& camera, float yawDegrees, float pitchDegrees) const;
    /// Turns the camera to look at `target` (pitch within the limit); false,
    /// changing nothing, when the target is where the camera is.
    bool lookAt(Collections3d::Camera& camera, v3f target) const;
};

/// Circles the camera round a point, always facing it: dragging with
/// `dragButton` held turns it round, the wheel moves it nearer or farther,
/// the arrow keys turn it too.
struct OrbitController {
    /// The point looked at.
    v3f target;
    /// Distance from the target.
    float distance = 10;
    /// Nearest the wheel brings it.
    float minDistance = 1;
    /// Farthest the wheel takes it.
    float maxDistance = 100;
    /// Heading round the target, degrees (the camera's yaw).
    float yaw = 0;
    /// Height above the target's level, degrees (the camera's pitch; positive looks down).
    float pitch = 30;
    /// Pitch stays within this many degrees of straight up or down.
    float pitchLimit = 89;
    /// Degrees turned per pixel dragged.
    float dragSensitivity = 0.3f;
    /// Each wheel notch towards the target divides the distance by this.
    float zoomFactor = 1.1f;
    /// Degrees per second the arrow keys turn it.
    float keySpeed = 90;
    /// The button that drags.
    sf::Mouse::Button dragButton = sf::Mouse::Left;

    /// One step: drag, wheel and arrow keys of the last poll, then place().
    /// A non-finite or negative `seconds` leaves out the keys (said once).
    void update(Collections3d::Camera& camera, const Input& input, float seconds);
    /// Puts the camera at `distance` from the target, at `yaw` and `pitch`, facing it.
    void place(Collections3d::Camera& camera) const;
};
