/// \file
/// The 3D canvas: draws the world of scene3d.h with fixed-function OpenGL and
/// keeps the GL texture cache its images go through.
#pragma once

#include "scene3d.h"

#include <SFML/Graphics/RenderWindow.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Collections3d {
struct ModelPart;
struct ModelData;
}

/// The 3D canvas: world, GL texture cache and the renderer.
class Canvas3D {
public:
    /// A full-screen filter record; carried, not drawn.
    struct Filter3D {
        /// Carried, read by nothing.
        bool enabled = false;
        /// Carried, read by nothing.
        v4f params;
        /// Carried, read by nothing.
        Collections3d::Color color;
    };

    /// One GL texture cache entry, keyed by (path, variant).
    struct TextureGL {
        /// The GL texture object.
        unsigned int id = 0;
        /// The image file it was made from.
        std::string path;
        /// Image size in pixels.
        int width = 0;
        /// Image size in pixels.
        int height = 0;
        /// Second half of the key.
        int variant = 0;
    };

    /// What is drawn: scene, camera, clear colour.
    Collections3d::World world;
    /// Carried, not drawn.
    Filter3D filter;
    /// The GL texture cache; grows only.
    std::vector<TextureGL> textures;
    /// Draws with the reference stream: every vertex of every object sent in
    /// immediate mode, nothing skipped. Slower, and the same pixels; for
    /// comparisons and benchmarks.
    bool immediateMode = false;

    Canvas3D();
    ~Canvas3D();
    Canvas3D(const Canvas3D&) = delete;
    Canvas3D& operator=(const Canvas3D&) = delete;

    /// The renderers' own state (GL storage of mesh shapes, the draw list).
    /// Its type is internal to the engine; tests and benchmarks reach it.
    struct Internals;
    /// See Internals.
    Internals& internals() { return *internals_; }

    /// What the last frame did with the scene's objects.
    struct FrameStats {
        int drawn = 0;    ///< objects with a mesh that were sent to GL
        int culled = 0;   ///< objects skipped because they lay wholly outside the view
    };
    FrameStats stats;   ///< counts of the last frame drawn

    /// Sets up viewport, projection and camera, then draws the scene.
    void apply(sf::RenderWindow& window, int width, int height, bool showFPS);
    /// Lights and draws every object; called by apply().
    void draw(sf::RenderWindow& window);
    /// Per-step hook; the 3D canvas has no per-step work.
    void update() {}

    /// Makes a new GL texture from an image file (never cached); 0 on failure.
    unsigned int loadTextureToGL(const std::string& path, int variant);
    /// Index of the cached texture for (path, variant), loading it on a miss; -1 on failure.
    int loadCanvasTexture(const std::string& path, int variant);
    /// Binds the cached texture at `index`, or turns texturing off for an invalid index.
    void applyCanvasTexture(int index);
    /// Binds the surface's image, or turns texturing off when it has none.
    void applyObjectTexture(const Collections3d::Texture& texture);

    /// One cube corner as sent to GL: its face's normal, its texture
    /// coordinate, its position.
    struct CubeVertex {
        /// Normal, texture coordinate, position.
        ///@{
        float nx, ny, nz, s, t, x, y, z;
        ///@}
    };
    /// The 24 corners a cube sends, face by face (+z, -z, +y, -y, -x, +x),
    /// four to a face, counter-clockwise seen from outside.
    static const std::array<CubeVertex, 24>& cubeVertices();

    /// Immediate-mode geometry, in object space.
    static void emitCube(bool withTexCoords);
    /// One part of a loaded model as triangles: per index its normal, its
    /// texture coordinate when the part has them, its position.
    static void emitModelPart(const Collections3d::ModelPart& part);
    /// The unit sphere's triangles with their normals; see sphereVertices().
    static void emitSphere(int resolution);

    /// One sphere vertex as sent to GL: the unit normal, then the position.
    struct SphereVertex {
        /// Normal, then position.
        ///@{
        float nx, ny, nz, x, y, z;
        ///@}
    };
    /// The vertices a sphere of `resolution` sends, in emission order (six a
    /// cell), computed once per resolution.
    static const std::vector<SphereVertex>& sphereVertices(int resolution);
    /// The same sphere as indexed triangles: the (n + 1) x (2n + 1) grid of
    /// corners (band edge major) and six indices a cell in emission order.
    /// vertices[indices[k]] is sphereVertices(resolution)[k], bit for bit.
    static void indexedSphere(int resolution, std::vector<SphereVertex>& vertices, std::vector<std::uint32_t>& indices);

    /// The diffuse colour of an object's surface: its colour, or grey without one.
    static Collections3d::Color surfaceColor(const Collections3d::Texture* surface);
    /// Sets the current colour and the diffuse material.
    static void setDiffuse(const Collections3d::Color& color);
    /// The specular part and shininess every object is drawn with.
    static void setFixedMaterial();

private:
    std::unique_ptr<Internals> internals_;
    /// Cached textures whose every pixel has alpha 255.
    std::vector<unsigned int> opaqueTextures_;
    bool isOpaqueTexture(unsigned int id) const;

    void drawImmediate();
    void drawModelImmediate(const Collections3d::ModelData& data, const Collections3d::Texture* surface);
    void drawRetained();
    /// A model part's material colour tinted by the object's surface colour.
    static Collections3d::Color modelPartColor(const Collections3d::ModelPart& part, const Collections3d::Texture* surface);
    /// The last vertex the immediate stream of a sphere sends.
    static SphereVertex lastSphereVertex(int resolution);
    /// Multiplies the object's placement onto the modelview: translate, scale, rotate x, y, z.
    static void multiplyTransform(const Collections3d::Transform& transform);
};
