/// \file
/// Programmable looks: GLSL shaders a surface is drawn with, full-screen
/// passes over the 3D picture, and render targets (pictures a view draws
/// and surfaces show). Plain records with no GL in them; the 3D canvas
/// compiles, links and binds them.
///
/// Shaders are GLSL for OpenGL's compatibility profile (`#version 120` up):
/// the fixed-function state is there to read as `gl_ModelViewMatrix`,
/// `gl_NormalMatrix`, `gl_LightSource[i]`, `gl_FrontMaterial`, `gl_Fog`,
/// `gl_Color` (the surface's colour) and `gl_MultiTexCoord0`. Besides the
/// game's own uniforms (Shader::set), the engine gives every shader these,
/// when it declares them:
///
/// | name                 | type        | what                                                    |
/// |----------------------|-------------|---------------------------------------------------------|
/// | `bl_time`            | `float`     | game time in seconds (steps run times their length)     |
/// | `bl_worldMatrix`     | `mat4`      | the object's placement in the world (object → world)    |
/// | `bl_cameraPosition`  | `vec3`      | the view's camera, in the world                         |
/// | `bl_image`           | `sampler2D` | the surface's image (texture unit 0)                    |
/// | `bl_hasImage`        | `bool`      | whether the surface shows an image                      |
/// | `bl_lit`             | `bool`      | the surface is lit (Texture::lit)                       |
/// | `bl_lightCount`      | `int`       | lights in use: `gl_LightSource[0]` up to this           |
/// | `bl_fogMode`         | `int`       | 0 no fog, 1 linear, 2 exponential, 3 exponential squared |
/// | `bl_shadowCount`     | `int`       | shadow maps in use (0 to 4)                             |
/// | `bl_shadowMapK`      | `sampler2D` | shadow map K (K = 0..3): depths in its `.r`             |
/// | `bl_shadowMatrixK`   | `mat4`      | world → shadow map K's texture coordinates and depth    |
/// | `bl_shadowLightK`    | `int`       | which `gl_LightSource` casts shadow map K               |
/// | `bl_shadowSoftnessK` | `int`       | Light::shadowSoftness of that light                     |
/// | `bl_shadowBiasK`     | `float`     | Light::shadowBias of that light                         |
/// | `bl_shadowRangeK`    | `vec3`      | the map's near and far distance, and 1 for perspective depth (a spot light's) |
/// | `bl_shadowTexelK`    | `float`     | one texel of shadow map K (1 / its size)                |
/// | `bl_receivesShadow`  | `bool`      | Object::receivesShadow                                  |
///
/// A full-screen pass (Canvas3D::postEffects) is a fragment shader that
/// reads the picture so far as `uniform sampler2D frame` at
/// `gl_TexCoord[0].st`, its size in pixels as `uniform vec2 frameSize` and
/// the depth as `uniform sampler2D depth`.
#pragma once

#include "math3d.h"

#include <memory>
#include <string>
#include <vector>

namespace Collections3d {

/// A picture drawn by a view (View::target) instead of the window, and shown
/// on any surface (Texture::renderTarget) or given to a shader
/// (Shader::set): a security monitor, a mirror, a portal. Each frame the
/// views drawing into targets are drawn first, so the surfaces showing a
/// target show this frame's picture; a target shown inside its own view
/// shows the previous frame's (said once).
struct RenderTarget {
    /// Size in pixels (taken as 1 to 4096).
    int width = 256;
    /// See width.
    int height = 256;
    /// Drawn with a depth buffer (off: later objects cover earlier ones).
    bool depth = true;
    /// For messages.
    std::string name = "target";

    RenderTarget() = default;
    /// A target of `width` x `height` pixels.
    RenderTarget(int width, int height, bool depth = true) : width(width), height(height), depth(depth) {}
};

/// One value a shader is given: a number, a vector, a matrix, an image or
/// a render target.
struct Uniform {
    /// What the value is.
    enum class Kind { Float, Int, Vec3, Vec4, Matrix, Image, Target };
    /// The uniform's name in the shader.
    std::string name;
    /// Which of the fields below holds the value.
    Kind kind = Kind::Float;
    /// Float: [0]; Int: [0] (a whole number); Vec3, Vec4: the first 3 or 4;
    /// Matrix: 16, column-major.
    float values[16] = {};
    /// Image: its path (looked up like a surface's image).
    std::string image;
    /// Target: the render target.
    std::shared_ptr<RenderTarget> target;
};

/// A GLSL program: a vertex and a fragment stage, each from text or from a
/// file, and the uniforms the game gives it. Set it on a surface
/// (Texture::shader) or list it in Canvas3D::postEffects.
///
/// A stage left empty is the engine's own: the vertex stage places the
/// vertex as fixed-function GL would and passes the colour and texture
/// coordinates on; the fragment stage draws the colour times the image.
/// A program that fails to compile or link is said once with the driver's
/// log (the file or stage, and the line), and what it was set on is drawn
/// as if it had none. A stage read from a file is read again when the file
/// changes on disk, on the next frame; a change that fails keeps the
/// program that worked.
class Shader {
public:
    /// For messages.
    std::string name = "shader";
    /// Vertex stage text; used when `vertexPath` is empty.
    std::string vertexSource;
    /// Fragment stage text; used when `fragmentPath` is empty.
    std::string fragmentSource;
    /// Vertex stage file (found through DataFolders::locate); empty: `vertexSource`.
    std::string vertexPath;
    /// Fragment stage file; empty: `fragmentSource`.
    std::string fragmentPath;
    /// The game's values, by name; set() adds or replaces one.
    std::vector<Uniform> uniforms;
    /// The fragment stage gives see-through colours (alpha under 1): the
    /// objects drawn with it keep their order in the scene's list, as
    /// blending needs. Otherwise they may be drawn nearest first, which
    /// saves shading what they hide.
    bool translucent = false;

    /// A program from the texts of its stages (empty: the engine's own stage).
    static std::shared_ptr<Shader> fromSource(const std::string& vertex, const std::string& fragment);
    /// A program from files (an empty path: the engine's own stage).
    static std::shared_ptr<Shader> fromFiles(const std::string& vertexPath, const std::string& fragmentPath);

    /// Per-pixel lighting: every light the scene has (point, directional,
    /// spot, with their fall-off and cones), highlights worked out per
    /// pixel, the surface's image, fog and shadows.
    static std::shared_ptr<Shader> perPixelLighting();
    /// Per-pixel lighting with a normal map: the image at `normalImage`
    /// (tangent space, +z out of the surface) bends the normals; tangents
    /// are worked out per pixel from the surface's texture coordinates.
    /// Uniform `normalStrength` (1) scales the bend.
    static std::shared_ptr<Shader> normalMapped(const std::string& normalImage);
    /// Per-pixel lighting with an emissive map: the image at `emissiveImage`
    /// glows, lights or not. Uniform `emissiveStrength` (1) scales it.
    static std::shared_ptr<Shader> emissiveMapped(const std::string& emissiveImage);

    /// A full-screen pass from its fragment stage (see the file's comment).
    static std::shared_ptr<Shader> postPass(const std::string& fragment);
    /// Bloom: the parts brighter than `threshold` (0..1) glow into their
    /// surroundings, added with `strength`. Uniforms `threshold`,
    /// `strength` and `radius` (7: how many pixels the glow reaches).
    static std::shared_ptr<Shader> bloom(float threshold = 0.7f, float strength = 0.8f);
    /// Colour grading through a lookup image: 16 squares of 16 x 16 side by
    /// side (256 x 16 pixels), red across each square, green down it, blue
    /// from square to square; a neutral image leaves colours as they are.
    /// Uniform `amount` (1) mixes it in.
    static std::shared_ptr<Shader> colorGrading(const std::string& lookupImage);
    /// Darkens the picture towards its corners. Uniforms `strength` (how
    /// dark the corners get, 0..1) and `radius` (0.5: where darkening starts,
    /// as a fraction of the way from the centre to a corner).
    static std::shared_ptr<Shader> vignette(float strength = 0.5f);
    /// Smooths jagged edges (fast approximate anti-aliasing).
    static std::shared_ptr<Shader> fxaa();

    /// Sets uniform `name` to a float.
    void set(const std::string& name, float value);
    /// Sets uniform `name` to a whole number (an `int` or `bool` uniform).
    void set(const std::string& name, int value);
    /// Sets uniform `name` to a `vec3`.
    void set(const std::string& name, v3f value);
    /// Sets uniform `name` to a `vec4`.
    void set(const std::string& name, v4f value);
    /// Sets uniform `name` to a `mat4`.
    void set(const std::string& name, const Mat4& value);
    /// Sets sampler `name` to the image at `imagePath`.
    void set(const std::string& name, const std::string& imagePath);
    /// Sets sampler `name` to the image at `imagePath`.
    void set(const std::string& name, const char* imagePath) { set(name, std::string(imagePath ? imagePath : "")); }
    /// Sets sampler `name` to a render target's picture.
    void set(const std::string& name, std::shared_ptr<RenderTarget> target);
    /// The uniform named `name`, or null.
    const Uniform* find(const std::string& name) const;

private:
    Uniform& slot(const std::string& name, Uniform::Kind kind);
};

} // namespace Collections3d
