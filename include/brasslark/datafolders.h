/// \file
/// Where the engine finds its own files (the default fonts) when the game's
/// working directory has no copy of them.
#pragma once

#include <string>
#include <vector>

/// The folders that hold the engine's own files, laid out as in the
/// repository (`fonts/arial.ttf`, `fonts/OstrichSans-Medium.otf`): the
/// installed package's `share/brasslark`, or the repository itself when a game
/// builds the engine with add_subdirectory. Searched in order, after the
/// working directory.
struct DataFolders {
    /// The registered folders. A function's own static, so that registrations
    /// made while other files' globals are constructed find it ready.
    static std::vector<std::string>& list();
    /// Appends `folder` unless it is listed already. Always true, so that a
    /// registration can initialise a variable.
    static bool add(const std::string& folder);
    /// The file to read for `path`. Only the engine's own files, relative
    /// paths of the form "fonts/NAME", are looked for elsewhere: when the
    /// working directory holds nothing at `path`, the first listed folder that
    /// holds a regular file there gives "FOLDER/fonts/NAME". In every other
    /// case `path` itself, so a file in the working directory always wins.
    static std::string locate(const std::string& path);
};

#ifdef BRASSLARK_DATA_DIR
/// Registers the data folder the game was built against. The game's compile
/// lines define BRASSLARK_DATA_DIR: the installed package gives its own
/// `share/brasslark` (worked out from where the package lies, so a prefix
/// chosen at install time is right), add_subdirectory gives the repository.
/// Any file of the game that includes an engine header registers it before
/// main() runs.
inline const bool dataFolderOfTheBuild = DataFolders::add(BRASSLARK_DATA_DIR);
#endif
