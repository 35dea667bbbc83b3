/*
 * Turns shader texts into linked GL programs, keeps them in a map and fills in their uniforms. A
 * lookup reads both stages, adds the shadow map define for surfaces, and compiles when the
 * resulting texts differ from the last ones tried; a failed build leaves the earlier program in
 * use. Two counters save work: the frame number holds an entry to one check a frame, and the view
 * stamp holds surface programs to one upload of view and game values per view. So drawing objects
 * takes a frame begun, then a view begun, then programs fetched and used.
 */
#include "render/shading.h"

#include "gl/shader_sources.h"
#include "messages.h"

#include <brasslark/datafolders.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace c3 = Collections3d;

namespace {

// Reports and names are cut to this length: a game's hostile text stays
// out of the console.
constexpr std::size_t kShownName = 120;
// Unused uniform names said per program, at most.
constexpr std::size_t kMostUnusedSaid = 64;
// Programs not used for this many frames are deleted (and built again if
// their shader comes back).
constexpr std::uint64_t kSweepFrames = 120;
// A stage file larger than this is not read.
constexpr std::uintmax_t kLargestStage = std::uintmax_t{4} << 20;

// Cuts first and marks the cut after: 130 characters come out as 120 plus "...", while exactly 120
// come out whole. Line breaks and NULs turn into '?', so a name cannot split a message over
// several lines.
std::string shown(const std::string& text)
{
    std::string out;
    for (char c : text.substr(0, kShownName))
        out += (c == '\0' || c == '\n' || c == '\r') ? '?' : c;
    if (text.size() > kShownName)
        out += "...";
    return out;
}

const char* kindName(c3::Uniform::Kind kind)
{
    switch (kind) {
    case c3::Uniform::Kind::Float: return "float";
    case c3::Uniform::Kind::Int: return "int";
    case c3::Uniform::Kind::Vec3: return "vec3";
    case c3::Uniform::Kind::Vec4: return "vec4";
    case c3::Uniform::Kind::Matrix: return "mat4";
    // Images and render targets both reach GLSL as a 2D sampler, so the message names the same
    // type for them.
    case c3::Uniform::Kind::Image:
    case c3::Uniform::Kind::Target: return "sampler2D";
    }
    return "?";
}

// The match is exact, with no conversion between int and float: a Float value for a uniform
// declared int counts as unused in giveGameValues.
bool matches(c3::Uniform::Kind kind, gl_programs::ValueType type)
{
    using T = gl_programs::ValueType;
    switch (kind) {
    case c3::Uniform::Kind::Float: return type == T::Float;
    case c3::Uniform::Kind::Int: return type == T::Int;
    case c3::Uniform::Kind::Vec3: return type == T::Vec3;
    case c3::Uniform::Kind::Vec4: return type == T::Vec4;
    case c3::Uniform::Kind::Matrix: return type == T::Matrix;
    case c3::Uniform::Kind::Image:
    case c3::Uniform::Kind::Target: return type == T::Sampler;
    }
    return false;
}

// Sampler units handed to the linker. bl_image and frame share unit 0, and the shadow maps start
// at 4 because giveViewValues binds map i to unit 4 + i; change both together.
const std::vector<std::pair<std::string, int>>& fixedUnits()
{
    static const std::vector<std::pair<std::string, int>> units = {{"bl_image", 0}, {"frame", 0}, {"depth", 1},
        {"bl_shadowMap0", 4}, {"bl_shadowMap1", 5}, {"bl_shadowMap2", 6}, {"bl_shadowMap3", 7}};
    return units;
}

// Locations belong to one linked program, so build calls this again after each link that succeeds.
// A negative location means the program has no such value, and the code that gives values skips
// it.
void locate(ShadedProgram& p)
{
    const gl_programs::Program& g = p.program;
    p.time = g.location("bl_time");
    p.world = g.location("bl_worldMatrix");
    p.camera = g.location("bl_cameraPosition");
    p.hasImage = g.location("bl_hasImage");
    p.lit = g.location("bl_lit");
    p.lightCount = g.location("bl_lightCount");
    p.fogMode = g.location("bl_fogMode");
    p.receives = g.location("bl_receivesShadow");
    p.shadowCount = g.location("bl_shadowCount");
    p.frameSize = g.location("frameSize");
    // The shadow values are separate uniforms with a digit at the end, bl_shadowMatrix0 to
    // bl_shadowMatrix3, not GLSL arrays, so each is looked up by its own name.
    for (int k = 0; k < 4; ++k) {
        const std::string n = std::to_string(k);
        p.shadowMatrix[k] = g.location("bl_shadowMatrix" + n);
        p.shadowLight[k] = g.location("bl_shadowLight" + n);
        p.shadowSoftness[k] = g.location("bl_shadowSoftness" + n);
        p.shadowBias[k] = g.location("bl_shadowBias" + n);
        p.shadowTexel[k] = g.location("bl_shadowTexel" + n);
        p.shadowRange[k] = g.location("bl_shadowRange" + n);
    }
}

// The fragment stage with BL_SHADOW_MAPS defined as `maps`, right after its
// version line, the lines after it numbered as they were (so that the
// driver's log points at the game's lines). Before GLSL 3.30, "#line n"
// numbers the line after it n + 1.
std::string withShadowMaps(const std::string& text, int maps)
{
    const std::string define = "#define BL_SHADOW_MAPS " + std::to_string(maps) + "\n";
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text.compare(first, 8, "#version") != 0)
        return define + "#line 0\n" + text;
    // The define has to follow the version line, as GLSL allows nothing but blanks and comments
    // before #version. A text that ends on that line gets a line break first.
    const std::size_t end = text.find('\n', first);
    if (end == std::string::npos)
        return text + "\n" + define;
    // Stays 110 when no number can be read after "#version", which picks the older numbering
    // below.
    int version = 110;
    std::sscanf(text.c_str() + first + 8, "%d", &version);
    const int versionLine = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(first), '\n'));
    const int next = version >= 330 ? versionLine + 1 : versionLine;
    return text.substr(0, end + 1) + define + "#line " + std::to_string(next) + "\n" + text.substr(end + 1);
}

} // namespace

Shading::Shading() = default;

Shading::~Shading() = default;

// Moving the frame number on is what makes program() look at every requested shader again, once.
// The sweep runs on multiples of 120: an entry last checked at frame 121 is 119 frames old at 240
// and stays, and goes at 360. Pointers from program() die with their entry, so fetch them again
// each frame.
void Shading::beginFrame(int shadowMaps)
{
    ++frame_;
    shadowMaps_ = shadowMaps;
    // Programs of shaders no longer drawn are let go: a game that makes
    // shaders as it goes does not fill the driver with dead programs.
    if (frame_ % kSweepFrames != 0)
        return;
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        if (frame_ - entry->second.checkedFrame > kSweepFrames) {
            // The GL program goes before the entry, since the entry holds its id.
            gl_programs::destroy(entry->second.compiled.program);
            entry = entries_.erase(entry);
        } else {
            ++entry;
        }
    }
}

// Gets one stage's text from the file when a path is set, otherwise from the source, or the
// fallback when that is empty too. On failure it returns false with the reason in `why` and leaves
// `stage` as it was.
bool Shading::stageText(const std::string& path, const std::string& source, const char* fallback, Stage& stage,
    std::string& text, std::string& why)
{
    if (path.empty()) {
        // Forgets the file, so that a shader set back to that path later reads it afresh.
        stage.path.clear();
        text = source.empty() ? std::string(fallback) : source;
        return true;
    }
    // A file is read again only when its time or size has changed.
    std::error_code error;
    const std::string located = DataFolders::locate(path);
    // Time and size are taken before reading: a file written to meanwhile will normally differ
    // from them at the next check and be read again.
    const auto written = std::filesystem::last_write_time(located, error);
    const std::uintmax_t size = error ? 0 : std::filesystem::file_size(located, error);
    if (!error && stage.path == path && written == stage.written && size == stage.size) {
        text = stage.text;
        return true;
    }
    std::ifstream in;
    // Anything but a regular file, such as a folder or a pipe, is never opened, and neither is a
    // file over 4 MiB (4,194,304 bytes).
    if (!error && size <= kLargestStage && std::filesystem::is_regular_file(located, error))
        in.open(located, std::ios::binary);
    if (!in.is_open() || !in) {
        why = messages::format(messages::shaderFileUnreadable, shown(path));
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    stage.path = path;
    stage.written = written;
    stage.size = size;
    stage.text = text;
    return true;
}

// Works on locals until both stages compile and link, so any failure leaves entry.compiled and
// entry.works untouched and the old program keeps drawing.
void Shading::build(Entry& entry, const std::string& name, const std::string& vertex, const std::string& fragment,
    const std::string& vertexLabel, const std::string& fragmentLabel)
{
    std::string log, why;
    unsigned int vs = 0, fs = 0;
    gl_programs::Program linked;
    if (!gl_programs::compile(false, vertex, vs, log)) {
        why = messages::format(messages::shaderNotCompiled, vertexLabel, log);
    } else if (!gl_programs::compile(true, fragment, fs, log)) {
        why = messages::format(messages::shaderNotCompiled, fragmentLabel, log);
        // Linking is not reached on this path, so the vertex stage that did compile is discarded
        // here.
        gl_programs::discard(vs);
    } else if (!gl_programs::link(vs, fs, fixedUnits(), linked, log)) {
        why = messages::format(messages::shaderNotLinked, log);
    }
    if (!why.empty()) {
        // The same failure is said once, not at every attempt; a different reason is said again.
        if (why != entry.lastFailure)
            messages::say(entry.works ? messages::shaderReloadFailed : messages::shaderFailed, shown(name), why);
        entry.lastFailure = why;
        return;
    }
    entry.lastFailure.clear();
    gl_programs::destroy(entry.compiled.program);
    entry.compiled.program = linked;
    // The new program has been given no values yet. Stamp 0 differs from that of any begun view,
    // the first of which is 1, so useFor uploads them all at next use.
    entry.compiled.viewStamp = 0;
    locate(entry.compiled);
    entry.works = true;
    // Other texts may use other uniforms, so unused names are reported afresh.
    entry.unusedSaid.clear();
}

// Checks texts at most once per frame for each shader, use and map count; later calls in the frame
// return the same answer. Null means that no version has ever linked, or that GLSL is missing. The
// pointer stays good while other entries come and go, as map nodes do not move.
const ShadedProgram* Shading::program(const c3::Shader& shader, Use use)
{
    // GLSL support is asked about once, at the first request, so the message for its absence also
    // comes once.
    if (glsl_ < 0) {
        std::string version;
        glsl_ = gl_programs::available(version) ? 1 : 0;
        if (!glsl_)
            messages::say(messages::shaderFailed, "(all)", messages::format(messages::shaderNoGlsl, version));
    }
    if (!glsl_)
        return nullptr;
    // Passes use 0 here, so a change in the number of shadow maps does not make a second copy of
    // them. Surface programs for 0 and for 2 maps are separate entries.
    const int maps = use == Use::Surface ? shadowMaps_ : 0;
    Entry& entry = entries_[{&shader, use, maps}];
    entry.compiled.entry = &entry;
    // A new entry has checkedFrame 0 while frame_ starts at 1, so it always gets past this test
    // the first time.
    if (entry.checkedFrame == frame_)
        return entry.works ? &entry.compiled : nullptr;
    entry.checkedFrame = frame_;
    entry.compiled.shader = &shader;
    entry.compiled.name = shader.name;

    std::string vertex, fragment, why;
    const char* defaultVertex = use == Use::Pass ? shader_sources::postVertex : shader_sources::defaultVertex;
    // A failed vertex stage stops the reading there, so `why` holds one reason. The program that
    // worked stays in use while a file is missing or being replaced.
    if (!stageText(shader.vertexPath, shader.vertexSource, defaultVertex, entry.vertex, vertex, why)
        || !stageText(shader.fragmentPath, shader.fragmentSource, shader_sources::defaultFragment, entry.fragment,
            fragment, why)) {
        if (why != entry.lastFailure)
            messages::say(entry.works ? messages::shaderReloadFailed : messages::shaderFailed, shown(shader.name), why);
        entry.lastFailure = why;
        return entry.works ? &entry.compiled : nullptr;
    }
    if (use == Use::Surface)
        fragment = withShadowMaps(fragment, maps);
    // The same texts as last time: nothing to build (a failure was said).
    if (entry.tried && vertex == entry.builtVertex && fragment == entry.builtFragment) {
        // A file that was unreadable and came back unchanged clears the failure, so that losing it
        // again is reported again.
        if (entry.works)
            entry.lastFailure.clear();
        return entry.works ? &entry.compiled : nullptr;
    }
    // Noted before building, whatever the result: a text that fails is not compiled again every
    // frame.
    entry.tried = true;
    entry.builtVertex = vertex;
    entry.builtFragment = fragment;
    const std::string vertexLabel = shader.vertexPath.empty() ? std::string("the vertex stage")
                                                              : "the vertex stage " + shown(shader.vertexPath);
    const std::string fragmentLabel = shader.fragmentPath.empty() ? std::string("the fragment stage")
                                                                  : "the fragment stage " + shown(shader.fragmentPath);
    build(entry, shader.name, vertex, fragment, vertexLabel, fragmentLabel);
    return entry.works ? &entry.compiled : nullptr;
}

// Makes its own copy of the lighting shader once and keeps it, because entries are keyed by the
// shader's address.
const ShadedProgram* Shading::litProgram()
{
    if (!litShader_) {
        litShader_ = std::make_unique<c3::Shader>(*c3::Shader::perPixelLighting());
        litShader_->name = "shadow receivers";
    }
    // program() sets `shader` again at its check in each frame, so it is cleared after every call;
    // giveGameValues then passes over this program.
    ShadedProgram* p = const_cast<ShadedProgram*>(program(*litShader_, Use::Surface));
    if (p)
        p->shader = nullptr;
    return p;
}

// Keeps pointers, not copies: the frame and view must outlive the draws that follow, and the frame
// also any pass that reads its time.
void Shading::beginView(const Frame& frame, const FrameView& view)
{
    ++viewStamp_;
    viewFrame_ = &frame;
    view_ = &view;
}

void Shading::giveViewValues(ShadedProgram& p)
{
    const Frame& frame = *viewFrame_;
    const FrameView& view = *view_;
    if (p.time >= 0)
        gl_programs::setFloat(p.time, static_cast<float>(frame.time));
    if (p.camera >= 0)
        gl_programs::setVec3(p.camera, &view.position.x);
    // The default light counts as one, whatever the list of lights holds.
    if (p.lightCount >= 0)
        gl_programs::setInt(p.lightCount, frame.defaultLight ? 1 : static_cast<int>(frame.lights.size()));
    if (p.fogMode >= 0) {
        // These numbers are what GLSL code reading bl_fogMode compares with, so renumbering them
        // means changing that code too.
        int mode = 0;
        switch (frame.fog.kind) {
        case FogKind::Off: mode = 0; break;
        case FogKind::Linear: mode = 1; break;
        case FogKind::Exponential: mode = 2; break;
        case FogKind::Exponential2: mode = 3; break;
        }
        gl_programs::setInt(p.fogMode, mode);
    }
    // Maps that were not made are left out and the rest close up: textures 7, 0, 9 land on units 4
    // and 5 with a count of 2. Matrix, light and bias follow the packed index i, not k.
    int shadows = 0;
    for (std::size_t k = 0; k < frame.shadows.size() && k < 4; ++k) {
        const FrameShadow& s = frame.shadows[k];
        if (s.texture == 0)
            continue;
        const int i = shadows++;
        gl_programs::bindTexture(4 + i, s.texture);
        if (p.shadowMatrix[i] >= 0)
            gl_programs::setMatrix(p.shadowMatrix[i], s.view.toMap.m);
        if (p.shadowLight[i] >= 0)
            gl_programs::setInt(p.shadowLight[i], static_cast<int>(s.light));
        if (p.shadowSoftness[i] >= 0)
            gl_programs::setInt(p.shadowSoftness[i], s.softness);
        if (p.shadowBias[i] >= 0)
            gl_programs::setFloat(p.shadowBias[i], s.bias);
        // One texel's width in map coordinates: 1/1024 for a map of size 1024.
        if (p.shadowTexel[i] >= 0)
            gl_programs::setFloat(p.shadowTexel[i], 1.f / static_cast<float>(s.size));
        if (p.shadowRange[i] >= 0) {
            const float range[3] = {s.view.nearPlane, s.view.farPlane, s.view.perspective ? 1.f : 0.f};
            gl_programs::setVec3(p.shadowRange[i], range);
        }
    }
    if (p.shadowCount >= 0)
        gl_programs::setInt(p.shadowCount, shadows);
}

// Looks each uniform up by name in the linked program. One that is absent or of another type is
// skipped and reported once per name, until 64 names have been said since the last build.
void Shading::giveGameValues(ShadedProgram& p, Entry* entry)
{
    if (!p.shader)
        return;
    for (const c3::Uniform& u : p.shader->uniforms) {
        const gl_programs::Slot* slot = p.program.find(u.name);
        if (!slot || !matches(u.kind, slot->type) || slot->location < 0) {
            if (entry && entry->unusedSaid.size() < kMostUnusedSaid && entry->unusedSaid.insert(u.name).second)
                messages::say(messages::shaderUniformUnused, shown(p.name), kindName(u.kind), shown(u.name));
            continue;
        }
        switch (u.kind) {
        case c3::Uniform::Kind::Float: gl_programs::setFloat(slot->location, u.values[0]); break;
        case c3::Uniform::Kind::Int: gl_programs::setInt(slot->location, static_cast<int>(u.values[0])); break;
        case c3::Uniform::Kind::Vec3: gl_programs::setVec3(slot->location, u.values); break;
        case c3::Uniform::Kind::Vec4: gl_programs::setVec4(slot->location, u.values); break;
        case c3::Uniform::Kind::Matrix: gl_programs::setMatrix(slot->location, u.values); break;
        // Binding 0 when there is no lookup, or no image named, keeps a texture left on the unit
        // from being shown instead.
        case c3::Uniform::Kind::Image:
            if (slot->unit >= 0)
                gl_programs::bindTexture(slot->unit, image && !u.image.empty() ? image(u.image) : 0);
            break;
        case c3::Uniform::Kind::Target:
            if (slot->unit >= 0)
                gl_programs::bindTexture(slot->unit, target && u.target ? target(*u.target) : 0);
            break;
        }
    }
}

// Values the whole view shares are sent at the program's first use in it, so a game uniform
// changed between two items of a view is not seen until the next view.
void Shading::useFor(const ShadedProgram& constProgram, const Frame& frame, const DrawItem& item)
{
    ShadedProgram& p = const_cast<ShadedProgram&>(constProgram);
    gl_programs::use(p.program.id);
    if (p.viewStamp != viewStamp_ && view_) {
        p.viewStamp = viewStamp_;
        giveViewValues(p);
        giveGameValues(p, static_cast<Entry*>(p.entry));
    }
    if (p.world >= 0) {
        const Mat4 world = frame.nodes[item.node].matrix();
        gl_programs::setMatrix(p.world, world.m);
    }
    // An image that is named but has no id counts as none.
    if (p.hasImage >= 0)
        gl_programs::setInt(p.hasImage, item.namesImage && item.imageId != 0 ? 1 : 0);
    if (p.lit >= 0)
        gl_programs::setInt(p.lit, item.lit ? 1 : 0);
    if (p.receives >= 0)
        gl_programs::setInt(p.receives, item.receivesShadow ? 1 : 0);
}

void Shading::showsImage(const ShadedProgram& program, bool shows)
{
    if (program.hasImage >= 0)
        gl_programs::setInt(program.hasImage, shows ? 1 : 0);
}

// Has no stamp to go by: the game's values are sent at every call, so passes sharing a program
// each get the current ones. Time is 0 until a view has been begun.
void Shading::useForPass(const ShadedProgram& constProgram, int width, int height)
{
    ShadedProgram& p = const_cast<ShadedProgram&>(constProgram);
    gl_programs::use(p.program.id);
    if (p.frameSize >= 0)
        gl_programs::setVec2(p.frameSize, static_cast<float>(width), static_cast<float>(height));
    if (p.time >= 0)
        gl_programs::setFloat(p.time, viewFrame_ ? static_cast<float>(viewFrame_->time) : 0.f);
    giveGameValues(p, static_cast<Entry*>(p.entry));
}

void Shading::stop()
{
    gl_programs::use(0);
}
