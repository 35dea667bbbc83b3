// Shaders as the renderers use them: each game Shader compiled and linked
// once (again when its text or files change, keeping the program that
// worked when the new one fails), the engine's lit program for shadow
// receivers, and the values programs are given: the engine's own (time,
// placement, camera, lights, fog, shadow maps) and the game's.
#pragma once

#include "frame/frame.h"
#include "gl/programs.h"

#include <brasslark/shader.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>

/// A linked program with the locations of the engine's values.
struct ShadedProgram {
    gl_programs::Program program;
    /// Whose uniforms it takes; null for the engine's own lit program.
    const Collections3d::Shader* shader = nullptr;
    std::string name;   ///< for messages
    int time = -1, world = -1, camera = -1, hasImage = -1, lit = -1, lightCount = -1, fogMode = -1,
        receives = -1, shadowCount = -1, frameSize = -1;
    int shadowMatrix[4] = {-1, -1, -1, -1}, shadowLight[4] = {-1, -1, -1, -1}, shadowSoftness[4] = {-1, -1, -1, -1},
        shadowBias[4] = {-1, -1, -1, -1}, shadowTexel[4] = {-1, -1, -1, -1}, shadowRange[4] = {-1, -1, -1, -1};
    /// The view whose values it was last given.
    std::uint64_t viewStamp = 0;
    /// What the shading keeps of it (for its messages).
    void* entry = nullptr;
};

/// Compiles and feeds the programs of a canvas. Needs its GL context current.
class Shading {
public:
    /// What a program is for: a surface, or a full-screen pass.
    enum class Use { Surface, Pass };

    Shading();
    ~Shading();
    Shading(const Shading&) = delete;
    Shading& operator=(const Shading&) = delete;

    /// Looks images up for image uniforms: a GL texture, or 0.
    std::function<unsigned int(const std::string&)> image;
    /// Looks render targets up for target uniforms: the picture shown, or 0.
    std::function<unsigned int(const Collections3d::RenderTarget&)> target;

    /// A new frame with `shadowMaps` shadow maps: files are looked at again,
    /// and surface programs are those built for that many maps.
    void beginFrame(int shadowMaps = 0);
    /// The program for `shader`, made or made again as needed; null when
    /// it has none that works.
    const ShadedProgram* program(const Collections3d::Shader& shader, Use use);
    /// The engine's per-pixel lit program (for shadow receivers); null if it fails.
    const ShadedProgram* litProgram();

    /// A view is about to be drawn: programs are given its values on first use.
    void beginView(const Frame& frame, const FrameView& view);
    /// Uses `program` for `item`: the view's and the game's values the
    /// first time in the view, the item's own every time.
    void useFor(const ShadedProgram& program, const Frame& frame, const DrawItem& item);
    /// Says whether the piece drawn next shows an image.
    void showsImage(const ShadedProgram& program, bool shows);
    /// Uses `program` for a full-screen pass over a picture of `width` x `height`.
    void useForPass(const ShadedProgram& program, int width, int height);
    /// Back to fixed-function GL.
    void stop();

private:
    struct Stage {
        std::string path;       // the file the text came from; empty for text
        std::filesystem::file_time_type written{};
        std::uintmax_t size = 0;
        std::string text;
    };
    struct Entry {
        ShadedProgram compiled;
        bool works = false;
        bool tried = false;
        Stage vertex, fragment;
        std::string builtVertex, builtFragment;   // the texts last built, working or not
        std::uint64_t checkedFrame = 0;
        std::string lastFailure;
        std::set<std::string> unusedSaid;
    };

    bool stageText(const std::string& path, const std::string& source, const char* fallback, Stage& stage,
        std::string& text, std::string& why);
    void build(Entry& entry, const std::string& name, const std::string& vertex, const std::string& fragment,
        const std::string& vertexLabel, const std::string& fragmentLabel);
    void giveViewValues(ShadedProgram& program);
    void giveGameValues(ShadedProgram& program, Entry* entry);

    std::map<std::tuple<const Collections3d::Shader*, Use, int>, Entry> entries_;
    int shadowMaps_ = 0;
    std::unique_ptr<Collections3d::Shader> litShader_;
    std::uint64_t frame_ = 1;
    std::uint64_t viewStamp_ = 0;
    const Frame* viewFrame_ = nullptr;
    const FrameView* view_ = nullptr;
    int glsl_ = -1;   // -1 not asked yet, 0 none, 1 there
};
