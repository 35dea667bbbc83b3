/// \file
/// Where the engine finds the files it carries (its default fonts, the
/// example models, images and sounds) when the game's working directory has
/// no copy of them.
#pragma once

#include <string>
#include <vector>

/// The folders that hold the engine's own files, laid out as in the
/// repository (`fonts/arial.ttf`, `assets/models/house.obj`,
/// `examples/media/outdoor/sky.png`): the installed package's
/// `share/brasslark`, or the repository itself when a game builds the engine
/// with add_subdirectory. Searched in order, after the working directory.
/// Every file the engine reads by path (fonts, 2D and 3D images, the sky,
/// models, sounds, songs, video frames) goes through locate(); caches and
/// messages keep the path the game gave.
struct DataFolders {
    /// The registered folders. A function's own static, so that registrations
    /// made while other files' globals are constructed find it ready.
    static std::vector<std::string>& list();
    /// Appends `folder` unless it is listed already. Always true, so that a
    /// registration can initialise a variable.
    static bool add(const std::string& folder);
    /// The file to read for `path`. When the working directory holds nothing
    /// at `path`, and `path` is relative with no ".." part in it, the first
    /// listed folder that holds a regular file there gives "FOLDER/path". In
    /// every other case `path` itself: a file in the working directory always
    /// wins, an absolute path or one with ".." is never redirected, and a
    /// file found nowhere fails to load under the name the game gave.
    static std::string locate(const std::string& path);
};

#ifdef BRASSLARK_DATA_DIR
/// Registers the data folder the game was built against. The game's compile
/// lines define BRASSLARK_DATA_DIR: the installed package gives its own
/// `share/brasslark` (worked out from where the package lies, so a prefix
/// chosen at install time is right), add_subdirectory gives the repository.
/// Any file of the game that includes an engine header that reads files
/// registers it before main() runs.
inline const bool dataFolderOfTheBuild = DataFolders::add(BRASSLARK_DATA_DIR);
#endif
