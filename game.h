// The demo game: its globals and its two scenes.
#pragma once

#include <brasslark/engine.h>

#include <string>
#include <vector>

/// The settings in force (defaults until start-up has read the file).
extern Configs configs;
/// The one engine instance.
extern Engine engine;

/// The intro: credit line and product name fade in and out, then the logos.
int intro(Engine& engine);
/// The walk scene: move with W, A, S, D, Space, Left Shift, turn with the mouse, Escape leaves.
int jogo(Engine& engine);

// Per-step logic of the scenes. The loops in intro() and jogo() call these;
// tests call them directly.

struct IntroState {
    int step = 0;  ///< index of the next step
    int fade = 0;  ///< fade counter
};
/// Clears both canvases and registers the title and the two logos.
void introSetup();
/// One step of the timeline; false when the timeline has ended (step 601),
/// in which case nothing was changed or counted.
bool introStep(IntroState& state);

/// The movement keys held during a step.
struct WalkKeys {
    bool back = false, forward = false, right = false, left = false, up = false, down = false;
};
struct WalkState {
    Vec2i previousMouse{0, 0};
    float sensitivity = 1.f;  ///< degrees per pixel
    float speed = 0.3f;       ///< world units per step and key
};
/// Registers the hint and the 3D objects, hides and centres the cursor.
WalkState walkSetup(Engine& engine);
/// Live keyboard state of the walk keys.
WalkKeys readWalkKeys(Engine& engine);
/// One step after the poll; false when Escape was pressed (nothing else done).
bool walkStep(WalkState& state, Engine& engine, const WalkKeys& keys);
/// Brings an angle into [0, 360).
void wrapAngle(float& angle);

/// Reads config.txt, rewriting it when it holds the defaults (or nothing),
/// and returns the settings in force.
Configs startupSettings();
/// The whole program: settings, window, intro, walk scene, close.
int runGame();
