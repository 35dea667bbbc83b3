// The command line shared by scene_fps (the engine) and peer_irrlicht (the
// Irrlicht 1.8 yardstick), so both programs accept exactly the same scenes:
//   PROGRAM [--screenshot FILE] crowd N SECONDS
//   PROGRAM [--screenshot FILE] walk-start SECONDS
//   PROGRAM [--screenshot FILE] walk-facing SECONDS
//   PROGRAM [--screenshot FILE] model FILE.obj SECONDS
//   PROGRAM [--screenshot FILE] fog-sky SECONDS
//   PROGRAM [--screenshot FILE] particles N SECONDS
#pragma once

#include "bench/outdoor_layout.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace sceneargs {

enum class Scene { crowd, walkStart, walkFacing, model, fogSky, particles };

struct Args {
    Scene scene = Scene::crowd;
    int count = 0;             ///< objects in the crowd, or live particles
    std::string modelPath;     ///< OBJ file of the model scene
    double seconds = 0;        ///< counted time, after the warm-up
    std::string screenshot;    ///< where to save the last frame; empty: nowhere
    std::string error;         ///< why the command line was refused; empty when it was taken
};

/// Seconds of running that are not counted: first texture uploads, caches
/// and the driver settling.
constexpr double warmUpSeconds = 1.0;

/// The warm-up of a scene: the particle scene also waits a whole lifetime,
/// so that it is counted full in either program.
inline double warmUpFor(Scene scene)
{
    return scene == Scene::particles ? warmUpSeconds + outdoor::lifetime : warmUpSeconds;
}

inline const char* usage()
{
    return "usage: PROGRAM [--screenshot FILE] crowd N SECONDS | walk-start SECONDS | walk-facing SECONDS"
           " | model FILE.obj SECONDS | fog-sky SECONDS | particles N SECONDS\n";
}

/// Reads a strictly positive number; false when `text` is anything else.
inline bool positive(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && value > 0 && value < 1e9;
}

inline Args parse(int argc, char** argv)
{
    Args args;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--screenshot") {
            if (i + 1 >= argc) {
                args.error = "--screenshot needs a file";
                return args;
            }
            args.screenshot = argv[++i];
        } else {
            words.push_back(word);
        }
    }
    if (words.empty()) {
        args.error = "no scene given";
        return args;
    }
    const std::string& scene = words[0];
    std::size_t expected = 2;
    if (scene == "crowd") {
        args.scene = Scene::crowd;
        expected = 3;
    } else if (scene == "walk-start") {
        args.scene = Scene::walkStart;
    } else if (scene == "walk-facing") {
        args.scene = Scene::walkFacing;
    } else if (scene == "model") {
        args.scene = Scene::model;
        expected = 3;
    } else if (scene == "fog-sky") {
        args.scene = Scene::fogSky;
    } else if (scene == "particles") {
        args.scene = Scene::particles;
        expected = 3;
    } else {
        args.error = "unknown scene '" + scene + "'";
        return args;
    }
    if (words.size() != expected) {
        args.error = "wrong number of arguments for " + scene;
        return args;
    }
    if (args.scene == Scene::crowd || args.scene == Scene::particles) {
        double count = 0;
        const double most = args.scene == Scene::crowd ? 1e7 : 1e6;
        if (!positive(words[1], count) || count != static_cast<double>(static_cast<int>(count)) || count > most) {
            args.error = args.scene == Scene::crowd ? "N must be a whole number from 1 to 10000000"
                                                    : "N must be a whole number from 1 to 1000000";
            return args;
        }
        args.count = static_cast<int>(count);
    } else if (args.scene == Scene::model) {
        args.modelPath = words[1];
    }
    if (!positive(words.back(), args.seconds))
        args.error = "SECONDS must be a positive number";
    return args;
}

} // namespace sceneargs
