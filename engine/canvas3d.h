// 3D layer: a scene of named objects with cube or sphere meshes, lights and a
// camera, drawn with fixed-function OpenGL in immediate mode.
#pragma once

#include "engine/retained.h"

#include <SFML/Graphics/RenderWindow.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct v3f {
    float x = 0, y = 0, z = 0;
};

struct v4f {
    float x = 0, y = 0, z = 0, w = 0;
};

namespace Collections3d {

/// Normalised RGBA colour (0..1 per channel).
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
};

/// Placement: a mesh vertex v lands at position + scale * (Rx * Ry * Rz * v).
struct Transform {
    v3f position;
    v3f scale{1, 1, 1};
    v3f rotation;          ///< degrees about x, y, z
    v4f extra;             ///< carried, read by nothing
};

/// Surface of an object: a colour and optionally an image.
struct Texture {
    Color color;
    std::string path;      ///< image file; empty means no image
    int variant = 0;       ///< second half of the GL texture cache key

    /// Clears the image and sets a preset colour (0 pale blue-grey, 1 dark grey,
    /// 2 red, 3 blue, 4 green, 5 translucent sky blue, anything else white).
    void setColor(int preset);
    /// Maps the image at `path` and resets the colour to opaque white.
    void setTexture(const std::string& path, int variant);
    bool hasTexture() const { return !path.empty(); }
};

/// Base of the mesh family. Geometry is generated at draw time.
class Mesh {
public:
    int kind = 0;
    virtual ~Mesh() = default;
    virtual Mesh* getMesh() = 0;
    virtual std::vector<v3f> getVertices() = 0;
    virtual std::vector<uint32_t> getIndices() = 0;
};

/// The box from (-1, -1, -1) to (1, 1, 1); size comes from the transform.
class Cube : public Mesh {
public:
    float sizeA = 1, sizeB = 1;    ///< carried, read by nothing
    Mesh* getMesh() override;
    std::vector<v3f> getVertices() override { return {}; }
    std::vector<uint32_t> getIndices() override { return {}; }
};

/// The unit sphere as a latitude-longitude grid: `resolution` bands, twice
/// as many segments.
class Sphere : public Mesh {
public:
    float radius = 1;              ///< carried; always drawn with radius 1
    int resolution = 16;
    v3f center;                    ///< carried; always drawn about the origin

    Mesh* getMesh() override;
    std::vector<v3f> getVertices() override { return {}; }
    std::vector<uint32_t> getIndices() override { return {}; }
    void setResolution(int value) { resolution = value; }
    int getResolution() const { return resolution; }
};

/// A named 3D object. Copies share mesh and texture.
struct Object {
    std::string name = "Object0";
    std::shared_ptr<Mesh> mesh;
    Transform transform;
    std::shared_ptr<Texture> texture;
};

/// A GL light. The defaults are a white point light at the origin with no
/// ambient part, no attenuation and no spot cone; override field by field.
struct Light {
    v3f position;
    Color diffuse{1, 1, 1, 1};
    Color ambient{0, 0, 0, 1};
    Color specular{1, 1, 1, 1};
    float constantAttenuation = 1;
    float linearAttenuation = 0;
    float quadraticAttenuation = 0;
    int type = 0;                  ///< 0 point, 1 directional, 2 spot; other: point
    v3f direction{0, 0, -1};       ///< towards the light (directional) or the spot direction
    float spotCutoff = 180;        ///< degrees; 180 is GL's "no cone"
    float spotExponent = 0;
    std::string name = "light";
    bool enabled = true;
};

/// Objects (drawing order) and lights (GL light order).
struct Scene {
    std::vector<Object> objects;
    std::vector<Light> lights;

    void add(Object object);
    /// First object named `name`; on a miss, prints "err Obj <name> not found"
    /// and returns the shared, never-drawn invalidObject.
    Object& getObject(std::string name);
    /// Empties objects and lights; shared meshes and textures live on.
    void clearAll();
};

struct Camera {
    v3f position{0, 0, -10};
    float pitch = 60;              ///< degrees about x; positive looks down
    float yaw = 30;                ///< degrees about y; positive turns right
    float roll = 0;
    float fov = 70;                ///< vertical, degrees
    float nearPlane = 0.1f;
    float farPlane = 1000;
};

struct World {
    v3f clearColor;                ///< red, green, blue
    Scene scene;
    Camera camera;
};

} // namespace Collections3d

/// The 3D canvas: world, GL texture cache and the renderer.
class Canvas3D {
public:
    struct Filter3D {
        bool enabled = false;
        v4f params;
        Collections3d::Color color;
    };

    /// One GL texture cache entry, keyed by (path, variant).
    struct TextureGL {
        unsigned int id = 0;
        std::string path;
        int width = 0;
        int height = 0;
        int variant = 0;
    };

    Collections3d::World world;
    Filter3D filter;
    std::vector<TextureGL> textures;
    /// Draws with the reference stream: every vertex of every object sent in
    /// immediate mode, nothing skipped. Slower, and the same pixels; for
    /// comparisons and benchmarks.
    bool immediateMode = false;
    /// GL buffers of the mesh shapes in use.
    RetainedGeometry geometry;

    /// What the last frame did with the scene's objects.
    struct FrameStats {
        int drawn = 0;    ///< objects with a mesh that were sent to GL
        int culled = 0;   ///< objects skipped because they lay wholly outside the view
    };
    FrameStats stats;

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

    /// Immediate-mode geometry, in object space.
    static void emitCube(bool withTexCoords);
    static void emitSphere(int resolution);

    /// One sphere vertex as sent to GL: the unit normal, then the position.
    struct SphereVertex {
        float nx, ny, nz, x, y, z;
    };
    /// The vertices a sphere of `resolution` sends, in emission order (six a
    /// cell), computed once per resolution.
    static const std::vector<SphereVertex>& sphereVertices(int resolution);
    /// The same sphere as indexed triangles: the (n + 1) x (2n + 1) grid of
    /// corners (band edge major) and six indices a cell in emission order.
    /// vertices[indices[k]] is sphereVertices(resolution)[k], bit for bit.
    static void indexedSphere(int resolution, std::vector<SphereVertex>& vertices, std::vector<std::uint32_t>& indices);

private:
    void drawImmediate();
    void drawRetained();
};
