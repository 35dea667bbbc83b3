/// \file
/// The 3D canvas: draws the world of scene3d.h with fixed-function OpenGL
/// (sky, objects, billboards and particles, under the world's fog), keeps the
/// GL texture cache its images go through and moves animations and particle
/// emitters on once per step.
#pragma once

#include "datafolders.h"
#include "scene3d.h"

#include <SFML/Graphics/RenderWindow.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Canvas3DInternals;
struct SkyDraw;
struct FrameView;

/// The 3D canvas: world, GL texture cache and the renderer.
class Canvas3D {
public:
    /// A full-screen filter record; carried, read by nothing and not drawn.
    struct Filter3D {
        /// Carried, read by nothing.
        bool enabled = false;
        /// Carried, read by nothing.
        v4f params;
        /// Carried, read by nothing.
        Collections3d::Color color;
    };

    /// One GL texture cache entry, keyed by (path, variant). Part of the
    /// cache's own API, as are `textures`, loadTextureToGL(),
    /// loadCanvasTexture(), applyCanvasTexture() and applyObjectTexture():
    /// the canvas draws every image through them, and a game names its
    /// images on surfaces, billboards, particles and skies instead
    /// (Collections3d::Texture::setImage()), never needing these.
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
    /// Carried, read by nothing and not drawn.
    Filter3D filter;
    /// Full-screen passes over the 3D picture, in order, before the 2D layer
    /// is drawn (Collections3d::Shader::postPass, bloom, colorGrading,
    /// vignette, fxaa); empty by default. A null entry or one whose program
    /// fails is skipped.
    std::vector<std::shared_ptr<Collections3d::Shader>> postEffects;
    /// Game time in seconds the shaders see as `bl_time`: update() adds
    /// stepSeconds once per step.
    double shaderTime = 0;
    /// The GL texture cache; grows only. The cache's own (see TextureGL).
    std::vector<TextureGL> textures;
    /// Draws with the reference stream: every vertex of every object sent in
    /// immediate mode, nothing skipped. Slower, and the same pixels; for
    /// comparisons and benchmarks.
    bool immediateMode = false;
    /// Length of the fixed step update() moves animations and emitters on
    /// by, in seconds (Engine::setStep sets it), 16 ms unless set.
    float stepSeconds = 0.016f;

    Canvas3D();
    ~Canvas3D();
    Canvas3D(const Canvas3D&) = delete;
    Canvas3D& operator=(const Canvas3D&) = delete;

    /// What the last frame did with the scene's objects.
    struct FrameStats {
        int drawn = 0;    ///< objects with a mesh that were sent to GL
        int culled = 0;   ///< objects skipped because they lay wholly outside the view
    };
    FrameStats stats;   ///< counts of the last frame drawn

    /// Width in pixels of the window the 3D layer draws into: the last
    /// frame's, or the window's as the engine opened or resized it.
    int viewWidth = 0;
    /// Height in pixels of that window.
    int viewHeight = 0;
    /// The ray from the camera through window pixel (x, y) ((0, 0) the
    /// top-left pixel; whole numbers give the pixel's centre, so a mouse
    /// position goes in as it is), for the current cameras and window size:
    /// origin at the camera, unit direction. With World::views, the camera
    /// is that of the view drawn at the pixel (the last one covering it; the
    /// world's camera over the whole window where none does). Picking is
    /// `world.scene.raycast(c3d.screenRay(x, y))`. Before any window size is
    /// known the window counts as 1 x 1 pixel (said once). A pixel however
    /// far outside the window still gives the ray through it; an x or y that
    /// is not finite gives the world camera's ray straight ahead (said once).
    Collections3d::Ray screenRay(float x, float y) const;

    /// Takes the window's size as the view size, then draws the world (draw()).
    void apply(sf::RenderWindow& window, int width, int height, bool showFPS);
    /// The same without a window (headless): takes `width` x `height` as the
    /// view size and draws the world into the current GL context.
    void apply(int width, int height);
    /// Draws the world into the current GL context: clears the window, then
    /// for each view (the world's camera over the whole window when
    /// World::views is empty) sets up its rectangle, projection and camera,
    /// lights it and draws the scene; called by apply().
    void draw(sf::RenderWindow& window);
    /// Per-step work, called once per step: moves the scene's animations
    /// (Scene::advanceAnimations), physics (Scene::stepPhysics) and particle
    /// emitters (Scene::stepEmitters) on by stepSeconds, in that order.
    void update()
    {
        world.scene.advanceAnimations(stepSeconds);
        world.scene.stepPhysics(stepSeconds);
        world.scene.stepEmitters(stepSeconds);
        shaderTime += stepSeconds;
    }

    /// The cache's own: makes a new GL texture from an image file (never cached); 0 on failure.
    unsigned int loadTextureToGL(const std::string& path, int variant);
    /// The cache's own: index of the cached texture for (path, variant),
    /// loading it on a miss; -1 on failure.
    int loadCanvasTexture(const std::string& path, int variant);
    /// The cache's own: binds the cached texture at `index`, or turns
    /// texturing off for an invalid index.
    void applyCanvasTexture(int index);
    /// The cache's own: binds the surface's image, or turns texturing off
    /// when it has none.
    void applyObjectTexture(const Collections3d::Texture& texture);

private:
    // What draw() and the windowless apply() share: the frame built and drawn.
    void drawWorld();
    // The renderers' own state; its type and canvasInternals() are declared
    // only in the engine's source, for the engine, its tests and benchmarks.
    std::unique_ptr<Canvas3DInternals> internals_;
    friend Canvas3DInternals& canvasInternals(Canvas3D& canvas);
    /// Looks up the images the frame's skies, objects, model parts,
    /// billboards and particles show, through the cache and with its
    /// messages, in the order they are drawn.
    void lookUpImages();
    /// Compiles (or finds) the programs of the frame's surfaces and passes.
    void lookUpPrograms();
    /// Gives the surfaces showing render targets their pictures as of now.
    void showTargets(const FrameView& view);
    /// Looks up a view's sky images (or cuts the cross into its faces).
    void lookUpSky(SkyDraw& sky);
    /// Looks up a sky, billboard or particle image: its GL texture, or 0
    /// (reported on the first failure only).
    unsigned int lookUpOnce(const std::string& path, int variant);
};
