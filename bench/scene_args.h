// The command line shared by scene_fps (the engine), limit_crowd (raw GL)
// and the peer programs (Irrlicht 1.8, OGRE 1.12), so that all accept
// exactly the same scenes:
//   PROGRAM [--screenshot FILE] [--frozen] crowd N SECONDS
//   PROGRAM [--screenshot FILE] [--frozen] pivots N SECONDS
//   PROGRAM [--screenshot FILE] walk-start SECONDS
//   PROGRAM [--screenshot FILE] walk-facing SECONDS
//   PROGRAM [--screenshot FILE] model FILE.obj SECONDS
//   PROGRAM [--screenshot FILE] characters N FILE SECONDS
// (characters: FILE is the walking figure in the format the program reads:
// assets/models/walker.gltf for the engine, the Blitz3D copy that
// `make_models --b3d` writes for Irrlicht.)
//   PROGRAM [--screenshot FILE] fog-sky SECONDS
//   PROGRAM [--screenshot FILE] particles N SECONDS
//   PROGRAM [--screenshot FILE] [--frozen] shaded N SECONDS | monitor N SECONDS | crowd-post N SECONDS
//   PROGRAM [--screenshot FILE] [--frozen] shadows N SECONDS | unshadowed N SECONDS
// (the crowd of N drawn with a per-pixel lighting shader; with a render
// target monitor; through one full-screen pass; on a floor under a light that
// casts shadows, and the same without them.)
#pragma once

#include "bench/outdoor_layout.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace sceneargs {

enum class Scene {
    crowd, pivots, walkStart, walkFacing, model, characters, fogSky, particles,
    shaded, monitor, crowdPost, shadows, unshadowed
};

/// Scenes whose first argument is a crowd's size.
inline bool isCrowd(Scene scene)
{
    switch (scene) {
    case Scene::crowd:
    case Scene::pivots:
    case Scene::shaded:
    case Scene::monitor:
    case Scene::crowdPost:
    case Scene::shadows:
    case Scene::unshadowed: return true;
    default: return false;
    }
}

struct Args {
    Scene scene = Scene::crowd;
    int count = 0;             ///< objects in the crowd (crowd, pivots and the crowd's variants), figures of the characters scene, or live particles
    std::string modelPath;     ///< OBJ file of the model scene, the figure of the characters scene
    double seconds = 0;        ///< counted time, after the warm-up
    std::string screenshot;    ///< where to save the last frame; empty: nowhere
    bool frozen = false;       ///< nothing turns: every frame is the first, for comparing stills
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
    return "usage: PROGRAM [--screenshot FILE] [--frozen] crowd N SECONDS | pivots N SECONDS | walk-start SECONDS"
           " | walk-facing SECONDS | model FILE.obj SECONDS | characters N FILE SECONDS | fog-sky SECONDS"
           " | particles N SECONDS | shaded N SECONDS | monitor N SECONDS | crowd-post N SECONDS | shadows N SECONDS"
           " | unshadowed N SECONDS\n";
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
        } else if (word == "--frozen") {
            args.frozen = true;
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
    static const std::pair<const char*, Scene> crowds[] = {{"crowd", Scene::crowd}, {"pivots", Scene::pivots},
        {"shaded", Scene::shaded}, {"monitor", Scene::monitor}, {"crowd-post", Scene::crowdPost},
        {"shadows", Scene::shadows}, {"unshadowed", Scene::unshadowed}};
    bool crowdScene = false;
    for (const auto& [word, kind] : crowds)
        if (scene == word) {
            args.scene = kind;
            crowdScene = true;
        }
    if (crowdScene) {
        expected = 3;
    } else if (scene == "walk-start") {
        args.scene = Scene::walkStart;
    } else if (scene == "walk-facing") {
        args.scene = Scene::walkFacing;
    } else if (scene == "model") {
        args.scene = Scene::model;
        expected = 3;
    } else if (scene == "characters") {
        args.scene = Scene::characters;
        expected = 4;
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
    if (isCrowd(args.scene) || args.scene == Scene::characters || args.scene == Scene::particles) {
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
    if (args.scene == Scene::characters)
        args.modelPath = words[2];
    if (!positive(words.back(), args.seconds))
        args.error = "SECONDS must be a positive number";
    return args;
}

} // namespace sceneargs
