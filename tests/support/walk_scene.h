// The demo game's walk scene as the engine's tests draw it: its hint text
// and its three objects, built here so that the engine's tests need no game.
// test_game checks that it stays the scene the game builds.
#pragma once

namespace walk_scene {

/// Replaces the 2D layer and the 3D scene of the engine's canvases with the
/// walk scene: the hint "Esc para sair." at (0.1, 0.1), the checker cube
/// "cubo1", the dark slab "cubo2" and the blue sphere "esfera1"; the
/// checker image is uploaded once outside the cache, as the game does.
/// The engine's window must be open.
void build();

} // namespace walk_scene
