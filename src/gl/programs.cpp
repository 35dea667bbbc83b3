/*
 * Turns GLSL text into linked programs and hands them their values. compile() makes one stage at a
 * time; link() joins two, deletes them, lists the active uniforms as slots and gives samplers
 * their units. Callers look slots up by name and pass the locations to the set functions, which
 * write to the program in use, so use() comes first. The define must stand before the GL headers,
 * or glext.h declares no function prototypes.
 */
#define GL_GLEXT_PROTOTYPES
#include "gl/programs.h"

#include <SFML/OpenGL.hpp>

#include <GL/glext.h>

#include <algorithm>
#include <cstdio>

namespace gl_programs {

namespace {

// Booleans count as Int because glUniform1i sets both. Sampler kinds not listed here become Other,
// so link() gives them no unit.
ValueType valueType(GLenum type)
{
    switch (type) {
    case GL_FLOAT: return ValueType::Float;
    case GL_INT:
    case GL_BOOL: return ValueType::Int;
    case GL_FLOAT_VEC2: return ValueType::Vec2;
    case GL_FLOAT_VEC3: return ValueType::Vec3;
    case GL_FLOAT_VEC4: return ValueType::Vec4;
    case GL_FLOAT_MAT4: return ValueType::Matrix;
    case GL_SAMPLER_2D: return ValueType::Sampler;
    case GL_SAMPLER_2D_SHADOW: return ValueType::ShadowSampler;
    default: return ValueType::Other;
    }
}

// The driver's log of a shader or a program, without its trailing blanks.
template <typename LengthOf, typename LogOf>
std::string infoLog(GLuint object, LengthOf lengthOf, LogOf logOf)
{
    // GL's length counts the closing null and is 0 when there is no log; at least one character is
    // kept so that `&log[0]` can be written. A log of "bad" and a newline reports 5, is cut to 4
    // at the null, then to "bad".
    GLint length = 0;
    lengthOf(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    logOf(object, length, nullptr, &log[0]);
    log.resize(std::char_traits<char>::length(log.c_str()));
    while (!log.empty() && (log.back() == '\n' || log.back() == ' '))
        log.pop_back();
    return log;
}

// Units samplers may take: the first 32 (what the software renderer has).
constexpr int kUnits = 32;

} // namespace

// The pointer leads into `slots`, so it holds only until the program is linked anew, destroyed or
// otherwise changed. Arrays are found by their bare name.
const Slot* Program::find(const std::string& name) const
{
    for (const Slot& slot : slots)
        if (slot.name == name)
            return &slot;
    return nullptr;
}

int Program::location(const std::string& name) const
{
    const Slot* slot = find(name);
    // GL silently ignores uniform calls at location -1, so a name the driver optimised away can
    // still be set without a check.
    return slot ? slot->location : -1;
}

bool available(std::string& version)
{
    const GLubyte* text = glGetString(GL_VERSION);
    version = text ? reinterpret_cast<const char*>(text) : "unknown";
    int major = 0;
    // GLSL programs are core from GL 2.0. "4.5 ..." reads as 4 and passes; "unknown", or text that
    // starts with a word, yields no number and gives false.
    return std::sscanf(version.c_str(), "%d", &major) == 1 && major >= 2;
}

bool compile(bool fragment, const std::string& text, unsigned int& shader, std::string& log)
{
    shader = glCreateShader(fragment ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER);
    const GLchar* source = text.c_str();
    // GL takes the length as a signed 32-bit number, hence the cap.
    const GLint length = static_cast<GLint>(std::min<std::size_t>(text.size(), 0x7fffffff));
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return true;
    log = infoLog(shader, glGetShaderiv, glGetShaderInfoLog);
    glDeleteShader(shader);
    // The failed stage is already deleted; 0 keeps the caller from using its name, and discard()
    // on 0 does nothing.
    shader = 0;
    return false;
}

void discard(unsigned int shader)
{
    glDeleteShader(shader);
}

// Both stages are deleted whether or not linking succeeds, so the caller must not discard them
// afterwards. On failure `program` keeps what it had; on success it is overwritten without
// deleting an old id, so destroy() that first.
bool link(unsigned int vertex, unsigned int fragment, const std::vector<std::pair<std::string, int>>& fixedUnits,
    Program& program, std::string& log)
{
    const GLuint id = glCreateProgram();
    glAttachShader(id, vertex);
    glAttachShader(id, fragment);
    glLinkProgram(id);
    // A shader still attached is only marked for deletion, so detaching first lets it go at once.
    glDetachShader(id, vertex);
    glDetachShader(id, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        log = infoLog(id, glGetProgramiv, glGetProgramInfoLog);
        glDeleteProgram(id);
        return false;
    }
    program = Program{};
    program.id = id;
    GLint count = 0, longest = 0;
    glGetProgramiv(id, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(id, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    std::string name(static_cast<std::size_t>(std::max(longest, 1)), '\0');
    bool taken[kUnits] = {};
    // Fixed units are reserved before any are handed out; the range test keeps the index inside
    // `taken`.
    for (const auto& fixed : fixedUnits)
        if (fixed.second >= 0 && fixed.second < kUnits)
            taken[fixed.second] = true;
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(id, static_cast<GLuint>(i), longest, &length, &size, &type, &name[0]);
        Slot slot;
        slot.name.assign(name.data(), static_cast<std::size_t>(length));
        // GL lists an array as "weights[0]"; the slot is named "weights", which
        // glGetUniformLocation accepts for its first element.
        if (slot.name.size() > 3 && slot.name.compare(slot.name.size() - 3, 3, "[0]") == 0)
            slot.name.resize(slot.name.size() - 3);
        // Built-in uniforms follow fixed-function state and have no location to set.
        if (slot.name.compare(0, 3, "gl_") == 0)
            continue;
        slot.location = glGetUniformLocation(id, slot.name.c_str());
        slot.type = valueType(type);
        program.slots.push_back(slot);
    }
    // Samplers of different kinds may not share a unit, so every one gets
    // its own, used or not.
    glUseProgram(id);
    // Free units start at 8. With 8 and 9 fixed, the first other sampler gets 10; once 31 is
    // passed, the rest keep -1 and are not set.
    int next = 8;
    for (Slot& slot : program.slots) {
        if (slot.type != ValueType::Sampler && slot.type != ValueType::ShadowSampler)
            continue;
        // If a name is listed twice the last pair wins, and a negative unit falls through to the
        // free ones.
        for (const auto& fixed : fixedUnits)
            if (fixed.first == slot.name)
                slot.unit = fixed.second;
        if (slot.unit < 0) {
            while (next < kUnits && taken[next])
                ++next;
            if (next < kUnits)
                slot.unit = next++;
        }
        if (slot.unit >= 0)
            glUniform1i(slot.location, slot.unit);
    }
    // Leaves fixed-function GL in use, whatever program was in use before.
    glUseProgram(0);
    return true;
}

void destroy(Program& program)
{
    if (program.id != 0)
        glDeleteProgram(program.id);
    // The id goes back to 0, so a second call deletes nothing.
    program = Program{};
}

void use(unsigned int id)
{
    glUseProgram(id);
}

void setFloat(int location, float value)
{
    glUniform1f(location, value);
}

void setInt(int location, int value)
{
    glUniform1i(location, value);
}

void setVec2(int location, float x, float y)
{
    glUniform2f(location, x, y);
}

void setVec3(int location, const float* v)
{
    glUniform3fv(location, 1, v);
}

void setVec4(int location, const float* v)
{
    glUniform4fv(location, 1, v);
}

void setMatrix(int location, const float* columnMajor)
{
    // GL_FALSE means no transposing: the translation is in elements 12 to 14.
    glUniformMatrix4fv(location, 1, GL_FALSE, columnMajor);
}

// `unit` must not be a slot's -1: glActiveTexture would reject it and the texture would land on
// the unit active before. Unit 0 is made active again because plain glBindTexture calls elsewhere
// act on the active unit.
void bindTexture(int unit, unsigned int texture)
{
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    glActiveTexture(GL_TEXTURE0);
}

} // namespace gl_programs
