/*
 * Describes shaders as plain data: sources or file paths, a name, and a list of named uniform
 * values; nothing is read from disk or compiled here. The ready-made shaders start from one of two
 * helpers, one joining the lighting sources with optional defines, the other pairing a fragment
 * source with the vertex source the passes share, and then set any default uniforms. Each set()
 * overload goes through slot(), which finds or adds the uniform and fixes its kind, so a default
 * can be replaced later by setting the same name.
 */
#include <brasslark/shader.h>

#include "gl/shader_sources.h"

#include <cstring>

namespace Collections3d {

namespace {

std::shared_ptr<Shader> lit(const char* name, const char* defines)
{
    auto shader = std::make_shared<Shader>();
    shader->name = name;
    shader->vertexSource = shader_sources::litVertex;
    // GLSL wants #version ahead of all but comments and blanks, so the defines go between it and
    // the shared body. A define must end in a newline, or the body's first line would run into it.
    shader->fragmentSource = std::string("#version 120\n") + defines + shader_sources::litFragment;
    return shader;
}

std::shared_ptr<Shader> pass(const char* name, const char* fragment)
{
    auto shader = std::make_shared<Shader>();
    shader->name = name;
    shader->vertexSource = shader_sources::postVertex;
    shader->fragmentSource = fragment;
    return shader;
}

} // namespace

std::shared_ptr<Shader> Shader::fromSource(const std::string& vertex, const std::string& fragment)
{
    auto shader = std::make_shared<Shader>();
    shader->vertexSource = vertex;
    shader->fragmentSource = fragment;
    return shader;
}

std::shared_ptr<Shader> Shader::fromFiles(const std::string& vertexPath, const std::string& fragmentPath)
{
    auto shader = std::make_shared<Shader>();
    // The fragment path names the shader, else the vertex path; with both empty the name keeps its
    // default.
    shader->name = !fragmentPath.empty() ? fragmentPath : vertexPath.empty() ? shader->name : vertexPath;
    shader->vertexPath = vertexPath;
    shader->fragmentPath = fragmentPath;
    return shader;
}

std::shared_ptr<Shader> Shader::perPixelLighting()
{
    return lit("per-pixel lighting", "");
}

std::shared_ptr<Shader> Shader::normalMapped(const std::string& normalImage)
{
    auto shader = lit("normal map", "#define NORMAL_MAP\n");
    shader->set("normalMap", normalImage);
    shader->set("normalStrength", 1.f);
    return shader;
}

std::shared_ptr<Shader> Shader::emissiveMapped(const std::string& emissiveImage)
{
    auto shader = lit("emissive map", "#define EMISSIVE_MAP\n");
    shader->set("emissiveMap", emissiveImage);
    shader->set("emissiveStrength", 1.f);
    return shader;
}

std::shared_ptr<Shader> Shader::postPass(const std::string& fragment)
{
    auto shader = pass("pass", "");
    shader->fragmentSource = fragment;
    return shader;
}

std::shared_ptr<Shader> Shader::bloom(float threshold, float strength)
{
    auto shader = pass("bloom", shader_sources::bloomFragment);
    shader->set("threshold", threshold);
    shader->set("strength", strength);
    shader->set("radius", 7.f);
    return shader;
}

std::shared_ptr<Shader> Shader::colorGrading(const std::string& lookupImage)
{
    auto shader = pass("colour grading", shader_sources::gradingFragment);
    shader->set("lut", lookupImage);
    shader->set("amount", 1.f);
    return shader;
}

std::shared_ptr<Shader> Shader::vignette(float strength)
{
    auto shader = pass("vignette", shader_sources::vignetteFragment);
    shader->set("strength", strength);
    shader->set("radius", 0.5f);
    return shader;
}

std::shared_ptr<Shader> Shader::fxaa()
{
    return pass("FXAA", shader_sources::fxaaFragment);
}

Uniform& Shader::slot(const std::string& name, Uniform::Kind kind)
{
    for (Uniform& u : uniforms)
        if (u.name == name) {
            // Resetting first clears what an earlier kind left: a Vec4 set again as a Float keeps
            // no old components, and a replaced target is let go.
            u = Uniform{};
            u.name = name;
            u.kind = kind;
            return u;
        }
    uniforms.emplace_back();
    uniforms.back().name = name;
    uniforms.back().kind = kind;
    // Growing the list may move its elements, so the reference is for immediate use, as in the
    // set() overloads.
    return uniforms.back();
}

void Shader::set(const std::string& name, float value)
{
    slot(name, Uniform::Kind::Float).values[0] = value;
}

void Shader::set(const std::string& name, int value)
{
    // Kept as a float, which is exact for whole numbers up to 16777216; 16777217 would be stored
    // as 16777216.
    slot(name, Uniform::Kind::Int).values[0] = static_cast<float>(value);
}

void Shader::set(const std::string& name, v3f value)
{
    float* v = slot(name, Uniform::Kind::Vec3).values;
    v[0] = value.x;
    v[1] = value.y;
    v[2] = value.z;
}

void Shader::set(const std::string& name, v4f value)
{
    float* v = slot(name, Uniform::Kind::Vec4).values;
    v[0] = value.x;
    v[1] = value.y;
    v[2] = value.z;
    v[3] = value.w;
}

void Shader::set(const std::string& name, const Mat4& value)
{
    std::memcpy(slot(name, Uniform::Kind::Matrix).values, value.m, sizeof value.m);
}

void Shader::set(const std::string& name, const std::string& imagePath)
{
    slot(name, Uniform::Kind::Image).image = imagePath;
}

void Shader::set(const std::string& name, std::shared_ptr<RenderTarget> target)
{
    slot(name, Uniform::Kind::Target).target = std::move(target);
}

// The pointer leads into the uniforms list and may dangle once a new name is set; null means no
// uniform has the name.
const Uniform* Shader::find(const std::string& name) const
{
    for (const Uniform& u : uniforms)
        if (u.name == name)
            return &u;
    return nullptr;
}

} // namespace Collections3d
