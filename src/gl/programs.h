// GLSL programs: compiled and linked from text, their active uniforms
// listed once, values and textures handed to them. Every sampler is given
// its texture unit once, at link time.
#pragma once

#include <string>
#include <vector>

namespace gl_programs {

/// What kind of value a uniform holds, as far as the engine sets it.
enum class ValueType { Float, Int, Vec2, Vec3, Vec4, Matrix, Sampler, ShadowSampler, Other };

/// One active uniform of a linked program.
struct Slot {
    std::string name;      ///< as GL lists it ("[0]" taken off an array's name)
    int location = -1;
    ValueType type = ValueType::Other;
    int unit = -1;         ///< a sampler's texture unit; -1 for none (too many samplers)
};

/// A linked program and its uniforms.
struct Program {
    unsigned int id = 0;
    std::vector<Slot> slots;
    /// The uniform named `name`, or null.
    const Slot* find(const std::string& name) const;
    /// Its location, or -1.
    int location(const std::string& name) const;
};

/// Whether the current context runs GLSL; `version` gets GL's version text.
bool available(std::string& version);

/// Compiles one stage (`fragment` or vertex); false with the driver's log.
bool compile(bool fragment, const std::string& text, unsigned int& shader, std::string& log);
/// Deletes a compiled stage that will not be linked.
void discard(unsigned int shader);
/// Links two compiled stages into `program` (the stages are deleted); false
/// with the driver's log. Samplers named in `fixedUnits` take those units
/// (name, unit pairs); the others take free units from 8 up.
bool link(unsigned int vertex, unsigned int fragment, const std::vector<std::pair<std::string, int>>& fixedUnits,
    Program& program, std::string& log);
/// Deletes the program.
void destroy(Program& program);

/// Makes `id` the program in use (0: fixed-function GL).
void use(unsigned int id);
void setFloat(int location, float value);
void setInt(int location, int value);
void setVec2(int location, float x, float y);
void setVec3(int location, const float* v);
void setVec4(int location, const float* v);
void setMatrix(int location, const float* columnMajor);
/// Binds a 2D texture on `unit`, leaving unit 0 the active one.
void bindTexture(int unit, unsigned int texture);

} // namespace gl_programs
