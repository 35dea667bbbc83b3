/// \file
/// 3D scene data: objects with their meshes (cube, sphere, plane, cylinder,
/// cone, model file, arrays) and surfaces, lights, billboards and particle
/// emitters, a camera, fog, a sky and the world that holds them. Plain
/// records with no GL in them; the 3D canvas draws them.
#pragma once

#include "animation.h"
#include "collision.h"
#include "color.h"
#include "math3d.h"
#include "particles.h"
#include "physics.h"
#include "shader.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// The 3D layer's records: objects and their meshes (cube, sphere, model),
/// surfaces, lights, the camera and the world the 3D canvas draws.
namespace Collections3d {

struct ModelPart;

/// The preset colours Texture::setColor() knows, by the numbers it takes.
enum class ColorPreset {
    PaleBlueGrey = 0,   ///< (0.8, 0.8, 0.9), opaque
    DarkGrey = 1,       ///< (0.2, 0.2, 0.2), opaque
    Red = 2,            ///< (1, 0, 0), opaque
    Blue = 3,           ///< (0, 0, 1), opaque
    Green = 4,          ///< (0, 1, 0), opaque
    SkyBlue = 5,        ///< (0.2, 0.6, 1) at alpha 0.5: translucent
    White = 6,          ///< (1, 1, 1), opaque (any number past 5 gives it too)
};

/// What a mesh is, as Mesh::kind numbers it.
enum class MeshKind {
    Unknown = 0,     ///< getMesh() not called yet
    Sphere = 3,      ///< a Sphere
    Cube = 6,        ///< a Cube
    Model = 7,       ///< a Model (model.h)
    Plane = 8,       ///< a Plane
    Cylinder = 9,    ///< a Cylinder
    Cone = 10,       ///< a Cone
    Arrays = 11,     ///< an ArrayMesh
};

/// What kind of light a Light is, as Light::type numbers it.
enum class LightType {
    Point = 0,         ///< shines every way from its position
    Directional = 1,   ///< shines along one direction from infinitely far (the sun)
    Spot = 2,          ///< shines in a cone from its position
};

/// Placement: a mesh vertex v lands at position + scale * (Rx * Ry * Rz * v),
/// scaled along the world's axes after it turns. An object with a body
/// (Object::body) is turned after it is scaled instead, v landing at
/// position + Rx * Ry * Rz * (scale * v): a turning box keeps its shape.
struct Transform {
    /// Where the object's centre is, in world units.
    v3f position;
    /// Size along x, y and z (the meshes are 2 units across at scale 1).
    /// Normals are not renormalised unless the surface asks for it
    /// (Texture::normalize): otherwise a scale other than 1 makes lighting
    /// brighter or darker on the faces it stretches.
    v3f scale{1, 1, 1};
    v3f rotation;          ///< degrees about x, y, z
    v4f extra;             ///< carried, read by nothing: neither drawn nor queried

    /// The placement as a matrix: translate, scale, rotate about x, y, z.
    Mat4 matrix() const { return Mat4::placement(position, scale, rotation); }
    /// The transform whose matrix() is `placement`, for a placement that is
    /// a rotation scaled along the world axes and moved (any rotation with a
    /// uniform scale is); a shear is dropped. `extra` stays zero. Lets an
    /// object follow a joint: copy Scene::jointMatrix into its transform.
    static Transform fromMatrix(const Mat4& placement);
};

/// Surface of an object: a colour, optionally an image, and the material
/// it is lit with; also known as Material, the newer name. The material's defaults are what every object had before
/// surfaces carried one: white highlights of shininess 30, no glow, lit,
/// front faces only, normals as the mesh gives them.
struct Texture {
    /// The colour the object is lit in; multiplies the image when there is one.
    Color color;
    std::string path;      ///< image file; empty means no image
    /// Second half of the GL texture cache key, an internal matter of the
    /// cache: games need not touch it (setImage() leaves it 0).
    int variant = 0;
    /// Colour of the highlights the lights' specular parts make; black for a
    /// matt surface.
    Color specular{1, 1, 1, 1};
    /// How tight the highlights are: 0 (broad) to 128 (a pin point).
    float shininess = 30;
    /// Colour the surface gives off by itself, lights or not (a glowing lamp).
    Color emissive{0, 0, 0, 1};
    /// Lit by the scene's lights; when false the object shows its colour
    /// (times its image) as it is, everywhere.
    bool lit = true;
    /// Both faces drawn (a sheet seen from behind), each lit on its own side;
    /// otherwise faces turned away from the camera are skipped.
    bool twoSided = false;
    /// Normals made unit length again after the transform: right lighting on
    /// scaled objects, at a small cost.
    bool normalize = false;
    /// A model's parts take the specular colour, shininess and emissive colour
    /// their file gives them (where it gives them) instead of these.
    bool useFileMaterial = false;
    /// The program the surface is drawn with (shader.h); none: fixed-function
    /// GL, as always.
    std::shared_ptr<Shader> shader;
    /// A render target's picture shown as the surface's image, in place of
    /// `path` (texture coordinates as for an image).
    std::shared_ptr<RenderTarget> renderTarget;

    /// Clears the image and sets a preset colour (0 pale blue-grey, 1 dark grey,
    /// 2 red, 3 blue, 4 green, 5 translucent sky blue, anything else white).
    void setColor(int preset);
    /// Clears the image and sets the preset colour.
    void setColor(ColorPreset preset) { setColor(static_cast<int>(preset)); }
    /// Maps the image at `path` and resets the colour to opaque white.
    void setTexture(const std::string& path, int variant);
    /// Maps the image at `path` and resets the colour to opaque white, with
    /// the cache key's `variant` at 0.
    void setImage(const std::string& path) { setTexture(path, 0); }
    /// Whether an image is mapped (a file's; a render target is not counted).
    bool hasTexture() const { return !path.empty(); }
};

/// The newer name of an object's surface: its colour, image and lighting
/// material. The same type as Texture.
using Material = Texture;

/// Base of the mesh family. Geometry is generated at draw time.
class Mesh {
public:
    /// Set by getMesh(): 6 for a cube, 3 for a sphere, 7 for a model, 8 for
    /// a plane, 9 for a cylinder, 10 for a cone, 11 for a mesh from arrays,
    /// 0 before.
    int kind = 0;
    virtual ~Mesh() = default;
    /// This mesh, with `kind` set to its kind.
    virtual Mesh* getMesh() = 0;
    /// What this mesh is: `kind` as getMesh() sets it, as a MeshKind.
    MeshKind meshKind() { return static_cast<MeshKind>(getMesh()->kind); }
    /// Stored vertices: a model's or an array mesh's; empty for the shapes that are generated
    /// (cube, sphere, plane, cylinder, cone).
    virtual std::vector<v3f> getVertices() = 0;
    /// Stored indices, like getVertices().
    virtual std::vector<uint32_t> getIndices() = 0;
};

/// The box from (-1, -1, -1) to (1, 1, 1); size comes from the transform.
class Cube : public Mesh {
public:
    /// Carried, read by nothing.
    ///@{
    float sizeA = 1, sizeB = 1;
    ///@}
    Mesh* getMesh() override;
    std::vector<v3f> getVertices() override { return {}; }
    std::vector<uint32_t> getIndices() override { return {}; }
};

/// The unit sphere as a latitude-longitude grid: `resolution` bands, twice
/// as many segments.
class Sphere : public Mesh {
public:
    float radius = 1;              ///< carried, read by nothing; always drawn and queried with radius 1
    /// Bands from pole to pole; the grid has twice as many segments round.
    int resolution = 16;
    v3f center;                    ///< carried, read by nothing; always drawn and queried about the origin

    Mesh* getMesh() override;
    std::vector<v3f> getVertices() override { return {}; }
    std::vector<uint32_t> getIndices() override { return {}; }
    /// Sets `resolution`.
    void setResolution(int value) { resolution = value; }
    /// The value of `resolution`.
    int getResolution() const { return resolution; }
};

/// The square from (-1, 0, -1) to (1, 0, 1), facing up (+y): a floor or a
/// wall. Its image, when the surface has one, is laid `tileU` times across x
/// and `tileV` times across z, upright seen from above with -z at the top.
class Plane : public Mesh {
public:
    /// Repeats of the image along x.
    float tileU = 1;
    /// Repeats of the image along z.
    float tileV = 1;
    /// Cells along each side (finer cells light better under point and spot
    /// lights); taken as 1 to 1024. Below 1 nothing is drawn.
    int resolution = 1;

    /// Sets `kind` to 8 and returns this mesh.
    Mesh* getMesh() override;
    std::vector<v3f> getVertices() override { return {}; }
    std::vector<uint32_t> getIndices() override { return {}; }
};

/// The cylinder of radius 1 about the y axis from y = -1 to 1, closed at
/// both ends, as `resolution` flat sides round. Its image wraps once round
/// the side (upright) and is laid flat on each end.
class Cylinder : public Mesh {
public:
    /// Sides round; taken as at most 65,536. Below 3 nothing is drawn.
    int resolution = 16;

    /// Sets `kind` to 9 and returns this mesh.
    Mesh* getMesh() override;
    std::vector<v3f> getVertices() override { return {}; }
    std::vector<uint32_t> getIndices() override { return {}; }
};

/// The cone with its tip at (0, 1, 0) and a closed base of radius 1 at
/// y = -1, as `resolution` sides round. Its image wraps round the side and is
/// laid flat on the base.
class Cone : public Mesh {
public:
    /// Sides round; taken as at most 65,536. Below 3 nothing is drawn.
    int resolution = 16;

    /// Sets `kind` to 10 and returns this mesh.
    Mesh* getMesh() override;
    std::vector<v3f> getVertices() override { return {}; }
    std::vector<uint32_t> getIndices() override { return {}; }
};

/// A mesh the game fills from arrays: triangles over vertices with
/// positions and, optionally, normals and texture coordinates.
///
/// The renderers draw a checked copy of the arrays, taken the first time the
/// mesh is drawn and again after each call to changed(); a mesh that does
/// not change is drawn from GL storage frame after frame. Arrays that do not
/// fit together (lengths that differ, an index past the vertices, a value
/// that is not a finite number) print one line, "Invalid mesh: <why>;
/// nothing drawn", and nothing is drawn until the next changed().
class ArrayMesh : public Mesh {
public:
    /// Vertex positions in object space.
    std::vector<v3f> positions;
    /// One unit normal per position; empty: each vertex takes the average
    /// of the normals of the triangles that use it.
    std::vector<v3f> normals;
    /// One texture coordinate per position (t = 0 at the image's bottom
    /// row); empty for none.
    std::vector<v2f> texCoords;
    /// Three per triangle, counter-clockwise seen from the front; empty:
    /// the positions in order, three by three.
    std::vector<uint32_t> indices;

    /// Sets `kind` to 11 and returns this mesh.
    Mesh* getMesh() override;
    /// The positions.
    std::vector<v3f> getVertices() override { return positions; }
    /// The indices, or 0, 1, 2, ... when there are none.
    std::vector<uint32_t> getIndices() override;

    /// Says the arrays changed: the next frame takes and checks them again.
    void changed() { ++revision; }
    /// Counts the calls to changed().
    std::uint64_t revision = 0;

    /// The checked copy the renderers draw (for the engine's own use).
    struct Checked {
        /// The triangles as one model part; null when the arrays were refused.
        std::shared_ptr<const ModelPart> part;
        /// Largest distance of a vertex from the object-space origin.
        float radius = 0;
        /// Tells copies with different contents apart, process-wide.
        std::uint64_t serial = 0;
    };
    /// The copy of the arrays as of the last changed(), checked (and the
    /// refusal reported) on the first call after it.
    const Checked& checked() const;

private:
    mutable Checked checked_;
    mutable bool taken_ = false;
    mutable std::uint64_t takenRevision_ = 0;
};

/// A named 3D object. Copies share mesh and texture.
struct Object {
    /// Lookup key for Scene::getObject(); need not be unique.
    std::string name = "Object0";
    /// What is drawn (Cube, Sphere, Plane, Cylinder, Cone, Model or
    /// ArrayMesh); an object without a mesh is not drawn.
    std::shared_ptr<Mesh> mesh;
    /// Position, scale and rotation, relative to the parent when there is one.
    Transform transform;
    /// Colour and image; without one the object is drawn light grey.
    std::shared_ptr<Texture> texture;
    /// Name of the object this one rides on (the first object of that name
    /// in the scene); empty for none. The object is placed by the parent's
    /// whole placement followed by its own transform, to any depth. A parent
    /// that is missing, or one that would close a circle, is left out of the
    /// chain from there on (the 3D canvas reports it once).
    std::string parent;
    /// In the scene at all: a hidden object (false) is neither drawn nor
    /// seen by any query or collision, and hides the objects riding on it too.
    bool visible = true;
    /// Drawn in the picture. An object that is not drawn (false) still takes
    /// part in every query and collision exactly as if it were, which makes
    /// an invisible wall or a trigger volume; the objects riding on it are
    /// drawn as usual.
    bool drawn = true;
    /// Stops Scene::moveSphere() and Scene::moveCapsule(); rays and overlap
    /// tests see every object, solid or not. An object with a body (not a
    /// trigger) stops them too, and a dynamic one is pushed.
    bool solid = false;
    /// Casts shadows from the lights that cast them (Light::castsShadows).
    bool castsShadow = true;
    /// Darkened where the lights that cast shadows are blocked; such an
    /// object without a shader of its own is then lit per pixel (an unlit
    /// surface is never darkened).
    bool receivesShadow = true;
    /// What the object's model plays (see animation.h); an object whose
    /// model has no animations, or that plays nothing, shows the model as
    /// it stands in the file. Copies of the object play on independently.
    AnimationPlayer animation;
    /// Its rigid body in the scene's physics (physics.h); empty for none.
    /// A dynamic body moves the object (its transform is written after each
    /// step); a kinematic or static one stays where the object is placed.
    /// With a body, the object's scale is along its own axes (see
    /// Transform), in the picture, the queries and the physics alike. A
    /// body on an object with a parent takes the object's place in the world
    /// when it is made; a dynamic one then leaves the parent (`parent` is
    /// cleared, said once). Hidden objects keep their bodies; removing the
    /// object removes its body. Copies of the object share the body: only
    /// the first object carrying it is simulated.
    std::shared_ptr<Body> body;
};

/// A GL light. The defaults are a white point light at the origin with no
/// ambient part, no attenuation and no spot cone; override field by field.
/// Values GL refuses are brought to the nearest it takes before they reach
/// it (a negative attenuation to 0, a spot cutoff to 0..90 unless it is
/// 180, a spot exponent to 0..128; NaN to the field's default), each field
/// said once, a warning through the Log.
struct Light {
    /// World position of a point or spot light.
    v3f position;
    /// Colour the light adds on the faces it reaches.
    Color diffuse{1, 1, 1, 1};
    /// Colour the light adds everywhere.
    Color ambient{0, 0, 0, 1};
    /// Colour of its highlights.
    Color specular{1, 1, 1, 1};
    /// Fall-off with distance d: 1 / (constant + linear d + quadratic d²).
    float constantAttenuation = 1;
    /// See constantAttenuation.
    float linearAttenuation = 0;
    /// See constantAttenuation.
    float quadraticAttenuation = 0;
    /// 0 point, 1 directional, 2 spot; other: point. setType() and
    /// lightType() say the same with LightType.
    int type = 0;
    v3f direction{0, 0, -1};       ///< towards the light (directional) or the spot direction
    float spotCutoff = 180;        ///< degrees; 180 is GL's "no cone"
    /// How sharply a spot light fades from its axis to its cone's edge.
    float spotExponent = 0;
    /// A name for the game's own use.
    std::string name = "light";
    /// A disabled light is skipped, and the lights after it move down one
    /// GL light; a GL light keeps the spot cone it was last given.
    bool enabled = true;
    /// Casts shadows from a shadow map (directional and spot lights; up to
    /// four lights, the first in the list). Off by default.
    bool castsShadows = false;
    /// Shadow map width and height in pixels (taken as 64 to 4096).
    int shadowMapSize = 1024;
    /// Distance added before comparing with the map, as a fraction of the
    /// distance the map covers (the same near the light and far from it):
    /// too little speckles lit faces, too much lets shadows start late.
    float shadowBias = 0.002f;
    /// Soft edges: texels of the map averaged each way (0 hard, 1 a 3 x 3
    /// average, up to 3).
    int shadowSoftness = 1;

    /// Sets `type` to the number of `kind`.
    void setType(LightType kind) { type = static_cast<int>(kind); }
    /// The kind of light `type` makes: a number that is none of the three is a point light.
    LightType lightType() const
    {
        return type == 1 ? LightType::Directional : type == 2 ? LightType::Spot : LightType::Point;
    }
};

/// Objects (drawing order), lights (GL light order), billboards and particle
/// emitters (drawn after the objects, farthest first).
struct Scene {
    /// Drawn in this order.
    std::vector<Object> objects;
    /// Up to eight enabled lights are used; with none listed, a default light at (5, 5, 5) lights the scene.
    std::vector<Light> lights;
    /// Images facing the camera.
    std::vector<Billboard> billboards;
    /// Particle systems.
    std::vector<Emitter> emitters;
    /// Joints between the objects' bodies (physics.h).
    std::vector<Joint> joints;
    /// The simulation of the objects' bodies: gravity and its sub-step.
    Physics physics;

    /// Appends the object.
    void add(Object object);
    /// First object named `name`; on a miss, prints "err Obj <name> not found"
    /// and returns the shared, never-drawn invalidObject.
    Object& getObject(std::string name);
    /// Empties objects, lights, billboards, emitters and joints, and starts
    /// the physics afresh; shared meshes and textures live on.
    void clearAll();
    /// Empties the scene as clearAll() does.
    void clear() { clearAll(); }
    /// Advances every emitter by `seconds` (Emitter::step).
    void stepEmitters(float seconds);
    /// Removes the first object named `name`; false (and nothing printed)
    /// when there is none. Objects riding on it keep their own transform:
    /// they ride on the next object of that name when there is one, and are
    /// otherwise placed as if they had no parent (their parent is missing,
    /// which the 3D canvas reports once). The objects after it move down one
    /// place, as in any vector: to take many objects out, removeIf() does it
    /// in one pass.
    bool remove(const std::string& name);
    /// Removes every object `predicate` takes, in one pass, keeping the
    /// others in their order; returns how many went. Their riders are
    /// treated as remove() treats them.
    std::size_t removeIf(const std::function<bool(const Object&)>& predicate);
    /// Where the origin of the first object named `name` is in the world,
    /// through its chain of parents. On a miss, prints "err Obj <name> not
    /// found" like getObject() and returns (0, 0, 0).
    v3f worldPosition(const std::string& name) const;
    /// The whole placement of `object` (which must belong to this scene, or
    /// be a copy with the same parent): its parents' placements, outermost
    /// first, then its own transform.
    Mat4 worldMatrix(const Object& object) const;
    /// The first object named `name`, or null; prints nothing.
    const Object* find(const std::string& name) const;
    /// The first object named `name`, or null; prints nothing.
    Object* find(const std::string& name);
    /// The first emitter named `name`, or null; prints nothing.
    const Emitter* findEmitter(const std::string& name) const;
    /// The first emitter named `name`, or null; prints nothing.
    Emitter* findEmitter(const std::string& name);

    /// The index the queries below keep; see QueryIndex.
    QueryIndex index;
    /// Brings the index up to date with the objects now (needed only with
    /// `index.autoUpdate` off).
    void updateIndex() const;

    /// The nearest surface of a visible object the ray from `origin` along
    /// `direction` (any length but zero) meets within `maxDistance`: exact
    /// against the triangles drawn (cubes, spheres at their resolution,
    /// models), in world placement, from either side. Only objects `filter`
    /// takes are considered. None for a miss and for invalid input (a zero
    /// or non-finite direction or origin, a negative or NaN distance), which
    /// is reported once (an error through the Log).
    std::optional<RayHit> raycast(v3f origin, v3f direction,
        float maxDistance = std::numeric_limits<float>::infinity(), const QueryFilter& filter = {}) const;
    /// The same for a Ray (from Canvas3D::screenRay(), say).
    std::optional<RayHit> raycast(const Ray& ray, float maxDistance = std::numeric_limits<float>::infinity(),
        const QueryFilter& filter = {}) const;
    /// Whether the sphere touches the first visible object named `name`:
    /// reaches one of its triangles, or has its centre inside its closed
    /// surface. False for a miss (reported like getObject()), a hidden
    /// object or one without a mesh that draws.
    bool sphereOverlaps(const std::string& name, v3f center, float radius) const;
    /// Whether the world box touches the first visible object named `name`,
    /// by the same rules as sphereOverlaps().
    bool boxOverlaps(const std::string& name, const Bounds& box) const;
    /// Whether the world bounds of the two objects overlap; false when
    /// either is missing, hidden or has no mesh that draws.
    bool objectsOverlap(const std::string& first, const std::string& second) const;
    /// The smallest box around the triangles of the first visible object
    /// named `name` as they are placed in the world (an animated model in
    /// its current pose); none when it is missing, hidden or has no mesh
    /// that draws.
    std::optional<Bounds> worldBounds(const std::string& name) const;
    /// Indices in `objects` of every visible object the sphere touches (by
    /// the rules of sphereOverlaps()) among those `filter` takes, in scene order.
    std::vector<std::size_t> overlapSphere(v3f center, float radius, const QueryFilter& filter = {}) const;
    /// Moves a sphere of `radius` from `from` towards `to` through the
    /// visible solid objects `filter` takes, sliding along what it touches
    /// (walls, floors, slopes), and says where it stopped. Nothing steps it
    /// up or pulls it down: steps and gravity are the game's. A sphere that
    /// starts inside a surface may leave it but not go deeper. A move from
    /// or to a point that is not finite, a negative radius, or a move or
    /// size so large that its squared length overflows a float stays where
    /// it is (said once, an error through the Log).
    MoveResult moveSphere(v3f from, v3f to, float radius, const QueryFilter& filter = {}) const;
    /// The same for an upright capsule: `height` from its lowest to its
    /// highest point (at least 2 x radius), centred on the positions given.
    /// Both movers stand on bodies and push dynamic ones they walk into
    /// (Physics::pushMass), which move at the next stepPhysics().
    MoveResult moveCapsule(v3f from, v3f to, float radius, float height, const QueryFilter& filter = {}) const;
    /// Moves the animation of every object that shows a model on by
    /// `seconds` (AnimationPlayer::advance). Canvas3D::update() calls it
    /// once per step with the step's length.
    void advanceAnimations(float seconds);
    /// Moves the physics on by `seconds`: the bodies, joints and pushes of
    /// the objects as they are now go in, as many whole sub-steps as the time
    /// carried over and `seconds` hold are run, and the dynamic bodies'
    /// objects take their new places. Canvas3D::update() calls it once per
    /// step with the step's length, after the animations; a game that does
    /// not use the canvas calls it itself. A negative or non-finite time
    /// moves nothing (said once).
    void stepPhysics(double seconds);
    /// What touched what at the last stepPhysics(): each pair of bodies
    /// touching (Begin, Ongoing) or parted since the step before (End).
    const std::vector<Contact>& contacts() const;
    /// The placement in the world of node `joint` (a joint or any other
    /// node of the model) of the first object named `name`, in the pose the
    /// object shows now: its chain of parents, its transform, then the
    /// node's place in the model. False, leaving `placement`, when there is
    /// no such object, it shows no animated model, or the model has no node
    /// of that name; prints nothing.
    bool jointMatrix(const std::string& name, const std::string& joint, Mat4& placement) const;
};

/// The one viewpoint. At yaw 0 and pitch 0 it looks along -z.
struct Camera {
    /// World position.
    v3f position{0, 0, -10};
    float pitch = 60;              ///< degrees about x; positive looks down
    float yaw = 30;                ///< degrees about y; positive turns right
    /// Degrees about the world's z axis, turned after pitch and yaw (as the
    /// view applies it): about the view axis only while yaw and pitch are 0.
    float roll = 0;
    float fov = 70;                ///< vertical, degrees
    /// Distance of the near clipping plane.
    float nearPlane = 0.1f;
    /// Distance of the far clipping plane.
    float farPlane = 1000;

    /// The unit direction the camera looks along (world space).
    v3f forward() const { return cameraForward(yaw, pitch, roll); }
    /// The unit direction to the right of the view.
    v3f right() const { return cameraRight(yaw, pitch, roll); }
    /// The unit direction up the view.
    v3f up() const { return cameraUp(yaw, pitch, roll); }
    /// Turns the camera (yaw and pitch; roll stays) to look at `target`;
    /// false, changing nothing, when the target is where the camera is.
    bool lookAt(v3f target) { return anglesTowards(target - position, roll, yaw, pitch); }
};

/// How fog thickens with the distance d from the camera's plane.
enum class FogMode {
    Off,            ///< no fog
    Linear,         ///< none up to `start`, then evenly thicker to whole at `end`
    Exponential,    ///< the clear part is exp(-density d)
    Exponential2,   ///< the clear part is exp(-(density d)²)
};

/// Fog over every 3D object, billboard and particle (GL's fixed-function
/// fog); off by default.
struct Fog {
    /// How it thickens; Off draws no fog.
    FogMode mode = FogMode::Off;
    /// The colour far things fade into (alpha unused); a clear colour to
    /// match makes the distance vanish.
    Color color{0.5f, 0.5f, 0.5f, 1};
    /// Linear fog: distance where it begins.
    float start = 10;
    /// Linear fog: distance where nothing is seen through it.
    float end = 100;
    /// Exponential fogs: thickness per world unit.
    float density = 0.02f;
};

/// A sky box: six images on the inside of a box around the camera, drawn
/// behind everything, turning with the camera but never coming nearer.
/// Unaffected by fog and lights unless asked. Give either the six faces or
/// one `cross` image. An image that cannot be loaded is reported once
/// ("Erro ao carregar: <path>") and its part of the sky shows the clear
/// colour.
struct Sky {
    /// Image seen looking along -x, upright. Each face is seen from inside
    /// the box: the side faces upright, `top` looking up with `front` at its
    /// bottom edge, `bottom` looking down with `front` at its top edge.
    std::string left;
    std::string right;     ///< seen looking along +x
    std::string top;       ///< seen looking up (+y)
    std::string bottom;    ///< seen looking down (-y)
    std::string front;     ///< seen looking along -z (the camera's yaw 0)
    std::string back;      ///< seen looking along +z
    /// Instead of the six faces, one image of 4 x 3 squares: left, front,
    /// right and back across the middle row, top above front, bottom below
    /// it. An image whose width and height are not 4 and 3 times one size is
    /// refused, with "Céu: a imagem em cruz <path> não tem 4 x 3 quadrados".
    std::string cross;
    /// Multiplies every image.
    Color color;
    /// With the world's fog on: the sky fades into the fog colour toward the
    /// horizon, whole below it, clear from `fogHeight` up.
    bool fogged = false;
    /// Where the fade into the fog ends, as a height on the box's sides
    /// (0 the horizon, 1 the top edge).
    float fogHeight = 0.4f;
    /// Lit by the scene's lights, as the inside of a box around the camera.
    bool lit = false;

    /// Whether any image is named.
    bool shown() const
    {
        return !cross.empty() || !left.empty() || !right.empty() || !top.empty() || !bottom.empty()
            || !front.empty() || !back.empty();
    }
};

/// One view of the scene in the window: what a camera sees, drawn into a
/// rectangle of the window (split screen, a rear-view mirror, a minimap).
/// The rectangle is in fractions of the window, from its top-left corner:
/// (0, 0, 1, 1) is the whole window, (0.5, 0, 0.5, 1) its right half. The
/// camera's projection follows the rectangle's own width over height.
struct View {
    /// The viewpoint.
    Camera camera;
    /// Left edge, from the window's left (0) to its right (1).
    float x = 0;
    /// Top edge, from the window's top (0) to its bottom (1).
    float y = 0;
    /// Width, as a fraction of the window's.
    float width = 1;
    /// Height, as a fraction of the window's.
    float height = 1;
    /// Drawn into this render target instead of the window (the rectangle
    /// then in fractions of the target); null: the window.
    std::shared_ptr<RenderTarget> target;
};

/// Everything the 3D canvas draws.
struct World {
    v3f clearColor;                ///< red, green, blue
    /// Objects, lights, billboards and emitters.
    Scene scene;
    /// The viewpoint when `views` is empty.
    Camera camera;
    /// Views drawn in order, each into its own rectangle of the window, later
    /// ones over earlier ones where they overlap. Empty (the default): the
    /// world's `camera` fills the window. The 2D layer is drawn over all of them.
    std::vector<View> views;
    /// Fog; off by default.
    Fog fog;
    /// The sky box; none by default (the clear colour shows).
    Sky sky;
};

} // namespace Collections3d
