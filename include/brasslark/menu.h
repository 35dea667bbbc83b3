/// \file
/// Menu helpers: lists of named 2D objects used as menu options.
#pragma once

#include <string>
#include <vector>

class Engine;

/// Moves each named 2D object of `Engine::c2d` right by a thousandth of the
/// window's width and brightens its red, green and blue by 0.01 (no clamping).
/// Called once per step, it slides a menu in from black. `engine` is not used.
void fadeLeftOnePitch(std::vector<std::string> names, Engine& engine);

/// Paints the option at `index` of `names` light blue (0.3, 0.3, 1, 1) and the
/// other listed options opaque white; an index outside the list selects none.
/// `engine` is not used.
void changeSelectedOption(std::vector<std::string> names, int index, Engine& engine);
