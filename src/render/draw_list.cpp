#include "render/draw_list.h"

#include "anim/pose.h"
#include "gl/frustum.h"
#include "scene_graph.h"

#include <brasslark/model.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace c3 = Collections3d;

namespace {

constexpr double kDegree = 3.141592653589793 / 180;
constexpr double kCubeRadius = 1.7320508075688772;
// Reported parent problems are remembered up to this many, so a game that
// keeps making new broken names cannot grow the set without end.
constexpr std::size_t kMostReported = 4096;

c3::Color surfaceColor(const c3::Texture* surface)
{
    return surface ? surface->color : c3::Color{0.8f, 0.8f, 0.8f, 1.f};
}

// A model part's material colour tinted by the object's surface colour;
// without a surface of its own a model shows the file's colours.
c3::Color partColor(const c3::ModelPart& part, const c3::Texture* surface)
{
    const c3::Color tint = surface ? surface->color : c3::Color{};
    return {part.diffuse.r * tint.r, part.diffuse.g * tint.g, part.diffuse.b * tint.b, part.diffuse.a * tint.a};
}

// GL refuses a shininess outside 0..128.
float shininessOf(float value)
{
    return std::isfinite(value) ? std::clamp(value, 0.f, 128.f) : 30.f;
}

fixed_function::Material surfaceMaterial(const c3::Texture* surface)
{
    fixed_function::Material m;
    if (surface) {
        m.specular = surface->specular;
        m.shininess = shininessOf(surface->shininess);
        m.emissive = surface->emissive;
    }
    return m;
}

// A model part takes what its file gives when the surface asks for it.
fixed_function::Material partMaterial(const c3::ModelPart& part, const c3::Texture* surface, fixed_function::Material m)
{
    if (!surface || !surface->useFileMaterial)
        return m;
    if (part.hasSpecular)
        m.specular = part.specular;
    if (part.hasShininess)
        m.shininess = shininessOf(part.shininess);
    if (part.hasEmissive)
        m.emissive = part.emissive;
    return m;
}

// The slack GL's float arithmetic needs around a placement's rotation:
// angles are rounded to float on the way, more so the larger they are.
double rotationSlack(const c3::Transform& t)
{
    const double ax = t.rotation.x * kDegree, ay = t.rotation.y * kDegree, az = t.rotation.z * kDegree;
    return 1e-5 + 1e-6 * (std::fabs(ax) + std::fabs(ay) + std::fabs(az));
}

// Rows of Rx * Ry * Rz for the transform's angles.
void rotationRows(const c3::Transform& t, double rows[3][3])
{
    const double ax = t.rotation.x * kDegree, ay = t.rotation.y * kDegree, az = t.rotation.z * kDegree;
    const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
                 sz = std::sin(az);
    const double r[3][3] = {
        {cy * cz, -cy * sz, sy},
        {sx * sy * cz + cx * sz, -sx * sy * sz + cx * cz, -sx * cy},
        {-cx * sy * cz + sx * sz, cx * sy * sz + sx * cz, cx * cy},
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rows[i][j] = r[i][j];
}

// Half extents along the world axes of the cube after its own scale and
// rotation: a corner (+-1, +-1, +-1) reaches sum |row| along each axis.
void cubeExtents(const c3::Transform& t, double extents[3])
{
    double rows[3][3];
    rotationRows(t, rows);
    // The slack covers GL's float angles; the rotation-free bound (the
    // corner's distance) caps it.
    const double slack = rotationSlack(t);
    const double scale[3] = {t.scale.x, t.scale.y, t.scale.z};
    for (int i = 0; i < 3; ++i) {
        const double sum = std::fabs(rows[i][0]) + std::fabs(rows[i][1]) + std::fabs(rows[i][2]) + 6 * slack;
        // Also false for NaN angles, which leave the rotation-free bound.
        const double reach = sum < kCubeRadius ? sum : kCubeRadius * (1 + 1e-6);
        extents[i] = std::fabs(scale[i]) * reach;
    }
}

// A mesh within `radius` of its origin stays within it whatever the rotation.
void radiusExtents(const c3::Transform& t, double radius, double extents[3])
{
    const double reach = radius * (1 + 1e-6);
    extents[0] = std::fabs(t.scale.x) * reach;
    extents[1] = std::fabs(t.scale.y) * reach;
    extents[2] = std::fabs(t.scale.z) * reach;
}

// An affine placement in double: p -> linear * p + offset.
struct Affine {
    double linear[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double offset[3] = {0, 0, 0};

    // This placement followed (inside it) by the transform's own.
    void then(const c3::Transform& t)
    {
        double rows[3][3];
        rotationRows(t, rows);
        const double scale[3] = {t.scale.x, t.scale.y, t.scale.z};
        const double position[3] = {t.position.x, t.position.y, t.position.z};
        double local[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                local[i][j] = scale[i] * rows[i][j];
        double nextLinear[3][3];
        double nextOffset[3];
        for (int i = 0; i < 3; ++i) {
            nextOffset[i] = offset[i];
            for (int k = 0; k < 3; ++k)
                nextOffset[i] += linear[i][k] * position[k];
            for (int j = 0; j < 3; ++j) {
                nextLinear[i][j] = 0;
                for (int k = 0; k < 3; ++k)
                    nextLinear[i][j] += linear[i][k] * local[k][j];
            }
        }
        for (int i = 0; i < 3; ++i) {
            offset[i] = nextOffset[i];
            for (int j = 0; j < 3; ++j)
                linear[i][j] = nextLinear[i][j];
        }
    }
};

double largestScale(const c3::Transform& t)
{
    return std::fmax(std::fabs(t.scale.x), std::fmax(std::fabs(t.scale.y), std::fabs(t.scale.z)));
}

} // namespace

void DrawList::indexNames(const c3::Scene& scene)
{
    const std::size_t count = scene.objects.size();
    std::size_t capacity = 16;
    while (capacity < 2 * count)
        capacity *= 2;
    nameSlots_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t index = 0; index < count; ++index) {
        const std::string& name = scene.objects[index].name;
        for (std::size_t slot = std::hash<std::string>()(name) & mask;; slot = (slot + 1) & mask) {
            if (nameSlots_[slot] == 0) {
                nameSlots_[slot] = static_cast<std::uint32_t>(index + 1);
                break;
            }
            // The first object of a name is the one found, as getObject finds it.
            if (scene.objects[nameSlots_[slot] - 1].name == name)
                break;
        }
    }
}

const c3::Object* DrawList::findName(const std::string& name) const
{
    const std::size_t mask = nameSlots_.size() - 1;
    for (std::size_t slot = std::hash<std::string>()(name) & mask;; slot = (slot + 1) & mask) {
        if (nameSlots_[slot] == 0)
            return nullptr;
        const c3::Object& object = scene_->objects[nameSlots_[slot] - 1];
        if (object.name == name)
            return &object;
    }
}

void DrawList::report(const c3::Object& link, bool missing)
{
    if (reported_.size() >= kMostReported)
        return;
    // A missing parent is known by the link that names it; a circle by its
    // members, so that it is reported once whichever of them meets it.
    std::string key;
    if (missing) {
        key = link.name;
        key += '\0';
        key += link.parent;
        key += 'm';
    } else {
        std::vector<const std::string*> members;
        const c3::Object* member = &link;
        do {
            members.push_back(&member->name);
            member = findName(member->parent);
        } while (member != &link);
        std::sort(members.begin(), members.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
        for (const std::string* name : members) {
            key += *name;
            key += '\0';
        }
        key += 'c';
    }
    if (!reported_.insert(std::move(key)).second)
        return;
    std::printf(missing ? "Objeto %s: pai %s não encontrado; posicionado sem ele\n"
                        : "Objeto %s: pai %s fecha um ciclo; posicionado sem ele\n",
        link.name.c_str(), link.parent.c_str());
}

void DrawList::addPieces(const c3::Object& object, DrawItem& item, double& radius, bool& box)
{
    // The one place that says what each mesh kind sends.
    const c3::Texture* surface = object.texture.get();
    const bool namesImage = surface && surface->hasTexture();
    const c3::Mesh* mesh = object.mesh.get();
    item.firstPiece = static_cast<std::uint32_t>(pieces.size());
    auto add = [&](const shapes::Shape& shape, const c3::Color& color) -> DrawPiece& {
        DrawPiece piece;
        piece.shape = shape;
        piece.color = color;
        piece.material = item.material;
        piece.texCoords = shapes::sendsTexCoords(shape, namesImage);
        pieces.push_back(piece);
        return pieces.back();
    };
    if (dynamic_cast<const c3::Cube*>(mesh)) {
        item.drawable = true;
        box = true;
        radius = 1;
        add(shapes::cube(), item.color);
    } else if (auto sphere = dynamic_cast<const c3::Sphere*>(mesh)) {
        item.drawable = true;
        radius = 1;
        if (!shapes::empty(shapes::sphere(sphere->resolution)))
            add(shapes::sphere(sphere->resolution), item.color);
    } else if (auto model = dynamic_cast<const c3::Model*>(mesh)) {
        if (const std::shared_ptr<const c3::ModelData> data = model->data()) {
            item.drawable = true;
            // An object that plays an animation draws its own posed vertices.
            c3::AnimationPose* pose = data->rig && object.animation.posed() ? &anim::placeNodes(object.animation, *data) : nullptr;
            radius = pose ? anim::poseRadius(object.animation, *data) : data->radius;
            for (std::size_t p = 0; p < data->parts.size(); ++p) {
                const c3::ModelPart& part = data->parts[p];
                DrawPiece& piece = add(pose ? shapes::posedPart(part, pose->parts[p]) : shapes::modelPart(part), partColor(part, surface));
                piece.material = partMaterial(part, surface, item.material);
                // The object's own image, when it has one, stands for every part's.
                piece.ownTexturing = !namesImage;
                piece.image = part.texturePath.empty() ? nullptr : &part.texturePath;
            }
        }
    } else if (auto flat = dynamic_cast<const c3::Plane*>(mesh)) {
        // The plane, cylinder and cone lie within the cube's box.
        item.drawable = true;
        box = true;
        const shapes::Shape shape = shapes::plane(flat->resolution, flat->tileU, flat->tileV);
        if (!shapes::empty(shape))
            add(shape, item.color);
    } else if (auto cylinder = dynamic_cast<const c3::Cylinder*>(mesh)) {
        item.drawable = true;
        box = true;
        if (!shapes::empty(shapes::cylinder(cylinder->resolution)))
            add(shapes::cylinder(cylinder->resolution), item.color);
    } else if (auto cone = dynamic_cast<const c3::Cone*>(mesh)) {
        item.drawable = true;
        box = true;
        if (!shapes::empty(shapes::cone(cone->resolution)))
            add(shapes::cone(cone->resolution), item.color);
    } else if (auto arrays = dynamic_cast<const c3::ArrayMesh*>(mesh)) {
        const c3::ArrayMesh::Checked& checked = arrays->checked();
        if (checked.part) {
            item.drawable = true;
            radius = checked.radius;
            const shapes::Shape shape = shapes::arrays(*checked.part, arrays, checked.serial);
            if (!shapes::empty(shape))
                add(shape, item.color);
        }
    }
    item.pieces = static_cast<std::uint32_t>(pieces.size()) - item.firstPiece;
}

void DrawList::posePieces(const DrawItem& item)
{
    for (std::uint32_t p = 0; p < item.pieces; ++p) {
        const shapes::Shape& shape = pieces[item.firstPiece + p].shape;
        if (shape.kind != shapes::Kind::PosedPart)
            continue;
        c3::AnimationPose& pose = *item.object->animation.pose;
        const std::size_t part = static_cast<std::size_t>(shape.posed - pose.parts.data());
        // Out of view only the vertex GL keeps as its current normal matters.
        if (item.inView)
            anim::poseVertices(pose, part);
        else
            anim::poseLastVertex(pose, part);
    }
}

void DrawList::computeBounds(DrawItem& item, double radius, bool box) const
{
    const c3::Transform& own = *chain[item.firstLink + item.links - 1];
    if (item.links == 1) {
        item.center[0] = own.position.x;
        item.center[1] = own.position.y;
        item.center[2] = own.position.z;
        if (box)
            cubeExtents(own, item.extents);
        else
            radiusExtents(own, radius, item.extents);
        return;
    }
    // Through the parents: the composed placement in double, then a box
    // (for the cube) or the ellipsoid a ball becomes, padded for the float
    // rounding of every link GL composes.
    Affine placement;
    double slack = 0;
    double magnitude = 0;  // how large the numbers GL rounds can get
    double scaleSoFar = 1;
    for (std::uint32_t k = 0; k < item.links; ++k) {
        const c3::Transform& t = *chain[item.firstLink + k];
        placement.then(t);
        slack += rotationSlack(t) + 1e-6;
        magnitude += scaleSoFar * std::sqrt(double(t.position.x) * t.position.x + double(t.position.y) * t.position.y
                                      + double(t.position.z) * t.position.z);
        scaleSoFar *= largestScale(t);
    }
    magnitude += scaleSoFar * (box ? kCubeRadius : radius);
    const double pad = slack * magnitude;
    for (int i = 0; i < 3; ++i) {
        item.center[i] = placement.offset[i];
        double reach = 0;
        if (box) {
            for (int j = 0; j < 3; ++j)
                reach += std::fabs(placement.linear[i][j]);
        } else {
            for (int j = 0; j < 3; ++j)
                reach += placement.linear[i][j] * placement.linear[i][j];
            reach = radius * std::sqrt(reach);
        }
        item.extents[i] = reach * (1 + 1e-6) + pad;
    }
}

void DrawList::build(const c3::Scene& scene, const Frustum* view)
{
    items.clear();
    pieces.clear();
    chain.clear();
    bounded = view != nullptr;
    scene_ = &scene;
    const std::vector<c3::Object>& objects = scene.objects;

    bool parents = false;
    for (const c3::Object& object : objects)
        parents = parents || !object.parent.empty();
    if (parents) {
        indexNames(scene);
        if (walkStamp_.size() < objects.size())
            walkStamp_.resize(objects.size(), 0);
    }

    for (const c3::Object& object : objects) {
        if (!object.visible)
            continue;
        DrawItem item;
        item.object = &object;
        item.surface = object.texture.get();
        item.color = surfaceColor(item.surface);
        item.material = surfaceMaterial(item.surface);
        if (item.surface) {
            item.lit = item.surface->lit;
            item.twoSided = item.surface->twoSided;
            item.normalize = item.surface->normalize;
        }
        item.firstLink = static_cast<std::uint32_t>(chain.size());
        bool hidden = false;
        if (object.parent.empty()) {
            chain.push_back(&object.transform);
        } else {
            if (++walk_ == 0) {
                std::fill(walkStamp_.begin(), walkStamp_.end(), 0);
                walk_ = 1;
            }
            const c3::Object* broken = nullptr;
            const scene_graph::ChainEnd end = scene_graph::walkParents(
                object, [&](const std::string& name) { return findName(name); },
                [&](const c3::Object& o) { return walkStamp_[static_cast<std::size_t>(&o - objects.data())] == walk_; },
                [&](const c3::Object& o) {
                    walkStamp_[static_cast<std::size_t>(&o - objects.data())] = walk_;
                    hidden = hidden || !o.visible;
                    chain.push_back(&o.transform);
                },
                broken);
            if (end != scene_graph::ChainEnd::Root)
                report(*broken, end == scene_graph::ChainEnd::Missing);
            // Walked from the object up; GL multiplies from the outermost down.
            std::reverse(chain.begin() + item.firstLink, chain.end());
        }
        item.links = static_cast<std::uint32_t>(chain.size()) - item.firstLink;
        if (hidden) {
            chain.resize(item.firstLink);
            continue;
        }
        double radius = 0;
        bool box = false;
        addPieces(object, item, radius, box);
        if (view && item.drawable) {
            computeBounds(item, radius, box);
            item.inView = !view->outside(item.center[0], item.center[1], item.center[2], item.extents[0],
                item.extents[1], item.extents[2]);
        }
        posePieces(item);
        items.push_back(item);
    }
}
