/*
 * Holds the GLSL 1.20 texts as raw strings, leaning on fixed-function state such as
 * gl_LightSource, gl_Fog and ftransform(). The lit stages share three varyings, whose names and
 * types must match in both texts or the program does not link. The lit fragment text alone opens
 * without a version line, because the version and the defines that choose its maps and shadow
 * count have to stand ahead of its first line. The full-screen fragment texts read the finished
 * picture from `frame` at the coordinates the post vertex stage hands on, and write alpha 1.
 */
#include "gl/shader_sources.h"

namespace shader_sources {

// ftransform() gives exactly the position fixed-function GL would, so the same geometry drawn with
// and without a shader lands on equal depths. The back colour is written as well, because with
// two-sided vertex colours on, the fragment stage's gl_Color comes from it for back faces. The fog
// coordinate is the depth along the view axis: eye space looks down negative z, so a vertex at eye
// z -12 gives 12. Texture coordinates pass through without the texture matrix.
const char* const defaultVertex = R"(#version 120
void main()
{
    gl_Position = ftransform();
    gl_FrontColor = gl_Color;
    gl_BackColor = gl_Color;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_FogFragCoord = abs((gl_ModelViewMatrix * gl_Vertex).z);
}
)";

// The product covers all four channels, so the image's alpha thins the colour's: a colour of (1,
// 0.5, 0.5, 1) over a texel of (0.5, 0.5, 1, 0.5) gives (0.5, 0.25, 0.5, 0.5). Without an image
// the sampler is not read and the plain colour goes out; that is also what happens when
// bl_hasImage is never set, as GL starts uniforms at zero. Neither lighting nor fog is worked out
// here.
const char* const defaultFragment = R"(#version 120
uniform sampler2D bl_image;
uniform bool bl_hasImage;
void main()
{
    vec4 colour = gl_Color;
    if (bl_hasImage)
        colour *= texture2D(bl_image, gl_TexCoord[0].st);
    gl_FragColor = colour;
}
)";

// Position and normal go out in eye space because GL keeps its light positions there, with the eye
// at the origin. gl_NormalMatrix, the inverse transpose of the model-view matrix, keeps normals
// square to the surface under uneven scaling. The normal is not normalised here, since
// interpolation shortens it between vertices anyway; the fragment stage does it per pixel. Shadow
// lookups start from bl_worldPosition, so bl_worldMatrix must hold the object's placement alone:
// the model-view matrix also has the camera in it and cannot give a world position.
const char* const litVertex = R"(#version 120
uniform mat4 bl_worldMatrix;
varying vec3 bl_eyePosition;
varying vec3 bl_eyeNormal;
varying vec4 bl_worldPosition;
void main()
{
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    bl_eyePosition = eye.xyz;
    bl_eyeNormal = gl_NormalMatrix * gl_Normal;
    bl_worldPosition = bl_worldMatrix * gl_Vertex;
    gl_Position = ftransform();
    gl_FrontColor = gl_Color;
    gl_BackColor = gl_Color;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_FogFragCoord = abs(eye.z);
}
)";

// The fixed-function lighting equation, per pixel: emission, the scene's
// ambient light, and per light its ambient, diffuse and specular parts
// under its fall-off and cone; the surface's colour stands for both its
// ambient and diffuse material, as colour material makes it.
const char* const litFragment = R"(
#ifndef BL_SHADOW_MAPS
#define BL_SHADOW_MAPS 4
#endif
uniform sampler2D bl_image;
uniform bool bl_hasImage;
uniform bool bl_lit;
uniform int bl_lightCount;
uniform int bl_fogMode;
uniform bool bl_receivesShadow;
uniform int bl_shadowCount;
uniform sampler2D bl_shadowMap0;
uniform sampler2D bl_shadowMap1;
uniform sampler2D bl_shadowMap2;
uniform sampler2D bl_shadowMap3;
uniform mat4 bl_shadowMatrix0;
uniform mat4 bl_shadowMatrix1;
uniform mat4 bl_shadowMatrix2;
uniform mat4 bl_shadowMatrix3;
uniform int bl_shadowLight0;
uniform int bl_shadowLight1;
uniform int bl_shadowLight2;
uniform int bl_shadowLight3;
uniform int bl_shadowSoftness0;
uniform int bl_shadowSoftness1;
uniform int bl_shadowSoftness2;
uniform int bl_shadowSoftness3;
uniform float bl_shadowBias0;
uniform float bl_shadowBias1;
uniform float bl_shadowBias2;
uniform float bl_shadowBias3;
uniform float bl_shadowTexel0;
uniform float bl_shadowTexel1;
uniform float bl_shadowTexel2;
uniform float bl_shadowTexel3;
uniform vec3 bl_shadowRange0;
uniform vec3 bl_shadowRange1;
uniform vec3 bl_shadowRange2;
uniform vec3 bl_shadowRange3;
#ifdef NORMAL_MAP
uniform sampler2D normalMap;
uniform float normalStrength;
#endif
#ifdef EMISSIVE_MAP
uniform sampler2D emissiveMap;
uniform float emissiveStrength;
#endif
varying vec3 bl_eyePosition;
varying vec3 bl_eyeNormal;
varying vec4 bl_worldPosition;

// Distance from the light of a depth in a map whose depths run over
// `range` (near, far, 1 for perspective).
float distanceOf(float depth, vec3 range)
{
    if (range.z > 0.5) {
        float z = depth * 2.0 - 1.0;
        return 2.0 * range.x * range.y / (range.y + range.x - z * (range.y - range.x));
    }
    return range.x + depth * (range.y - range.x);
}

// How much of the light reaches the point: 1 lit, 0 in shadow, between on
// a soft edge (the comparisons of a square of texels averaged). Distances
// are compared, so the bias is the same part of the map's reach near the
// light and far from it.
float shadowFrom(sampler2D map, mat4 toMap, float bias, int softness, float texel, vec3 range)
{
    vec4 c = toMap * bl_worldPosition;
    if (c.w <= 0.0)
        return 1.0;
    vec3 p = c.xyz / c.w;
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0)
        return 1.0;
    float reference = distanceOf(p.z, range) - bias * (range.y - range.x);
    int reach = clamp(softness, 0, 3);
    float sum = 0.0;
    for (int x = -reach; x <= reach; ++x)
        for (int y = -reach; y <= reach; ++y) {
            float stored = texture2D(map, p.xy + vec2(float(x), float(y)) * texel).r;
            sum += reference <= distanceOf(stored, range) ? 1.0 : 0.0;
        }
    float side = float(2 * reach + 1);
    return sum / (side * side);
}

#ifdef NORMAL_MAP
// The normal bent by the map, in a tangent frame worked out from how the
// position and the texture coordinates change across the pixel.
vec3 bentNormal(vec3 n, vec3 p, vec2 uv)
{
    vec3 dp1 = dFdx(p);
    vec3 dp2 = dFdy(p);
    vec2 duv1 = dFdx(uv);
    vec2 duv2 = dFdy(uv);
    vec3 dp2perp = cross(dp2, n);
    vec3 dp1perp = cross(n, dp1);
    vec3 t = dp2perp * duv1.x + dp1perp * duv2.x;
    vec3 b = dp2perp * duv1.y + dp1perp * duv2.y;
    float longest = max(dot(t, t), dot(b, b));
    if (longest <= 0.0)
        return n;
    float scale = inversesqrt(longest);
    vec3 m = texture2D(normalMap, uv).xyz * 2.0 - 1.0;
    m.xy *= normalStrength;
    return normalize(mat3(t * scale, b * scale, n) * m);
}
#endif

void main()
{
    vec4 base = gl_Color;
    if (bl_hasImage)
        base *= texture2D(bl_image, gl_TexCoord[0].st);
    vec4 colour = base;
    if (bl_lit) {
        vec3 n = normalize(bl_eyeNormal);
        if (!gl_FrontFacing)
            n = -n;
#ifdef NORMAL_MAP
        n = bentNormal(n, bl_eyePosition, gl_TexCoord[0].st);
#endif
        vec3 toEye = normalize(-bl_eyePosition);
        vec3 sum = gl_FrontMaterial.emission.rgb + gl_LightModel.ambient.rgb * base.rgb;
        // Each map is read once, whatever the number of lights; the engine
        // builds the program for the number of maps the frame has, so that
        // a frame without shadows pays nothing for them.
        float shadow[4];
        shadow[0] = 1.0;
        shadow[1] = 1.0;
        shadow[2] = 1.0;
        shadow[3] = 1.0;
#if BL_SHADOW_MAPS > 0
        if (bl_receivesShadow && bl_shadowCount > 0)
            shadow[0] = shadowFrom(bl_shadowMap0, bl_shadowMatrix0, bl_shadowBias0, bl_shadowSoftness0, bl_shadowTexel0, bl_shadowRange0);
#endif
#if BL_SHADOW_MAPS > 1
        if (bl_receivesShadow && bl_shadowCount > 1)
            shadow[1] = shadowFrom(bl_shadowMap1, bl_shadowMatrix1, bl_shadowBias1, bl_shadowSoftness1, bl_shadowTexel1, bl_shadowRange1);
#endif
#if BL_SHADOW_MAPS > 2
        if (bl_receivesShadow && bl_shadowCount > 2)
            shadow[2] = shadowFrom(bl_shadowMap2, bl_shadowMatrix2, bl_shadowBias2, bl_shadowSoftness2, bl_shadowTexel2, bl_shadowRange2);
#endif
#if BL_SHADOW_MAPS > 3
        if (bl_receivesShadow && bl_shadowCount > 3)
            shadow[3] = shadowFrom(bl_shadowMap3, bl_shadowMatrix3, bl_shadowBias3, bl_shadowSoftness3, bl_shadowTexel3, bl_shadowRange3);
#endif
        for (int i = 0; i < 8; ++i) {
            if (i >= bl_lightCount)
                break;
            vec4 position = gl_LightSource[i].position;
            vec3 l;
            float fall = 1.0;
            if (position.w == 0.0) {
                l = normalize(position.xyz);
            } else {
                vec3 d = position.xyz / position.w - bl_eyePosition;
                float distance = length(d);
                l = d / max(distance, 1e-6);
                fall = 1.0 / max(gl_LightSource[i].constantAttenuation + gl_LightSource[i].linearAttenuation * distance
                    + gl_LightSource[i].quadraticAttenuation * distance * distance, 1e-6);
                if (gl_LightSource[i].spotCutoff <= 90.0) {
                    float along = dot(-l, normalize(gl_LightSource[i].spotDirection));
                    fall *= along < gl_LightSource[i].spotCosCutoff ? 0.0
                        : pow(max(along, 0.0), gl_LightSource[i].spotExponent);
                }
            }
            float diffuse = max(dot(n, l), 0.0);
            float specular = 0.0;
            if (diffuse > 0.0)
                specular = pow(max(dot(n, normalize(l + toEye)), 0.0), max(gl_FrontMaterial.shininess, 0.001));
            float lit = 1.0;
            if (bl_shadowLight0 == i)
                lit *= shadow[0];
            if (bl_shadowLight1 == i)
                lit *= shadow[1];
            if (bl_shadowLight2 == i)
                lit *= shadow[2];
            if (bl_shadowLight3 == i)
                lit *= shadow[3];
            sum += fall * (gl_LightSource[i].ambient.rgb * base.rgb
                + lit * (diffuse * gl_LightSource[i].diffuse.rgb * base.rgb
                    + specular * gl_LightSource[i].specular.rgb * gl_FrontMaterial.specular.rgb));
        }
        colour = vec4(sum, base.a);
    }
#ifdef EMISSIVE_MAP
    colour.rgb += texture2D(emissiveMap, gl_TexCoord[0].st).rgb * emissiveStrength;
#endif
    if (bl_fogMode != 0) {
        float z = gl_FogFragCoord;
        float clear = 1.0;
        if (bl_fogMode == 1)
            clear = (gl_Fog.end - z) * gl_Fog.scale;
        else if (bl_fogMode == 2)
            clear = exp(-gl_Fog.density * z);
        else
            clear = exp(-(gl_Fog.density * z) * (gl_Fog.density * z));
        colour.rgb = mix(gl_Fog.color.rgb, colour.rgb, clamp(clear, 0.0, 1.0));
    }
    gl_FragColor = clamp(colour, 0.0, 1.0);
}
)";

// No matrix is applied, so the vertices must already be clip coordinates, and whatever matrices
// are set have no effect. A quad from (-1, -1) to (1, 1) fills the viewport; vertices given with
// two components get z 0 and w 1 from GL. Its texture coordinates should run from 0 to 1 across
// the same corners, so that the middle of the screen gets (0.5, 0.5): the passes use them both to
// read the frame and, in the vignette, to measure the distance from the centre.
const char* const postVertex = R"(#version 120
void main()
{
    gl_Position = gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
)";

// One pass: the bright parts gathered from two rings round each pixel, the
// outer one `radius` pixels out.
const char* const bloomFragment = R"(#version 120
uniform sampler2D frame;
uniform vec2 frameSize;
uniform float threshold;
uniform float strength;
uniform float radius;
vec3 bright(vec2 uv)
{
    vec3 c = texture2D(frame, uv).rgb;
    float l = max(c.r, max(c.g, c.b));
    return c * clamp((l - threshold) / max(1.0 - threshold, 1e-3), 0.0, 1.0);
}
void main()
{
    vec2 uv = gl_TexCoord[0].st;
    vec2 px = 1.0 / frameSize;
    vec3 glow = bright(uv) * 0.2;
    float total = 0.2;
    for (int k = 0; k < 12; ++k) {
        float a = float(k) * 0.5235988;
        vec2 d = vec2(cos(a), sin(a));
        glow += bright(uv + d * (0.43 * radius) * px) * 0.12;
        glow += bright(uv + d * radius * px) * 0.06;
        total += 0.18;
    }
    gl_FragColor = vec4(texture2D(frame, uv).rgb + strength * glow / total * 2.0, 1.0);
}
)";

const char* const gradingFragment = R"(#version 120
uniform sampler2D frame;
uniform sampler2D lut;
uniform float amount;
vec3 look(vec3 c, float square)
{
    vec2 inSquare = vec2(c.r * 15.0 + 0.5, c.g * 15.0 + 0.5);
    return texture2D(lut, vec2((square * 16.0 + inSquare.x) / 256.0, 1.0 - inSquare.y / 16.0)).rgb;
}
void main()
{
    vec3 c = clamp(texture2D(frame, gl_TexCoord[0].st).rgb, 0.0, 1.0);
    float b = c.b * 15.0;
    float lower = floor(b);
    vec3 graded = mix(look(c, lower), look(c, min(lower + 1.0, 15.0)), b - lower);
    gl_FragColor = vec4(mix(c, graded, amount), 1.0);
}
)";

// The factor is the square root of 2, which brings a corner, 0.7071 from the centre, to a distance
// of 1; the middle of an edge lies at 0.7071. Distances are taken in texture coordinates, so the
// shade is an ellipse on a wide frame. Inside `radius` nothing changes. With radius 0.5 and
// strength 0.8, the middle of an edge loses about 30% of its light and a corner 80%. `radius` has
// to stay below 1, since smoothstep is undefined when its first edge is not less than its second.
const char* const vignetteFragment = R"(#version 120
uniform sampler2D frame;
uniform float strength;
uniform float radius;
void main()
{
    vec2 uv = gl_TexCoord[0].st;
    float d = length(uv - vec2(0.5)) * 1.4142136;
    float dark = strength * smoothstep(radius, 1.0, d);
    gl_FragColor = vec4(texture2D(frame, uv).rgb * (1.0 - dark), 1.0);
}
)";

// Fast approximate anti-aliasing: where the brightness changes across an
// edge, the pixel is blended along the edge's direction.
const char* const fxaaFragment = R"(#version 120
uniform sampler2D frame;
uniform vec2 frameSize;
void main()
{
    vec2 px = 1.0 / frameSize;
    vec2 uv = gl_TexCoord[0].st;
    vec3 weights = vec3(0.299, 0.587, 0.114);
    vec3 middle = texture2D(frame, uv).rgb;
    float lNW = dot(texture2D(frame, uv + vec2(-1.0, -1.0) * px).rgb, weights);
    float lNE = dot(texture2D(frame, uv + vec2(1.0, -1.0) * px).rgb, weights);
    float lSW = dot(texture2D(frame, uv + vec2(-1.0, 1.0) * px).rgb, weights);
    float lSE = dot(texture2D(frame, uv + vec2(1.0, 1.0) * px).rgb, weights);
    float lM = dot(middle, weights);
    float lowest = min(lM, min(min(lNW, lNE), min(lSW, lSE)));
    float highest = max(lM, max(max(lNW, lNE), max(lSW, lSE)));
    if (highest - lowest < max(0.0312, highest * 0.125)) {
        gl_FragColor = vec4(middle, 1.0);
        return;
    }
    vec2 dir = vec2(-((lNW + lNE) - (lSW + lSE)), (lNW + lSW) - (lNE + lSE));
    float reduce = max((lNW + lNE + lSW + lSE) * 0.03125, 1.0 / 128.0);
    float scale = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
    dir = clamp(dir * scale, vec2(-8.0), vec2(8.0)) * px;
    vec3 a = 0.5 * (texture2D(frame, uv + dir * (1.0 / 3.0 - 0.5)).rgb + texture2D(frame, uv + dir * (2.0 / 3.0 - 0.5)).rgb);
    vec3 b = a * 0.5 + 0.25 * (texture2D(frame, uv - dir * 0.5).rgb + texture2D(frame, uv + dir * 0.5).rgb);
    float lB = dot(b, weights);
    gl_FragColor = vec4((lB < lowest || lB > highest) ? a : b, 1.0);
}
)";

} // namespace shader_sources
