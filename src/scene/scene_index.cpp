#include "scene/scene_index.h"

#include "anim/pose.h"

#include <brasslark/model.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace c3 = Collections3d;

namespace scene_query {

Aabb transformBox(const Mat4& m, const Aabb& box)
{
    Aabb out;
    if (!box.valid())
        return out;
    float center[3], half[3];
    for (int i = 0; i < 3; ++i) {
        center[i] = 0.5f * (box.min[i] + box.max[i]);
        half[i] = 0.5f * (box.max[i] - box.min[i]);
    }
    for (int r = 0; r < 3; ++r) {
        float c = m.at(r, 3), h = 0;
        for (int k = 0; k < 3; ++k) {
            c += m.at(r, k) * center[k];
            h += std::fabs(m.at(r, k)) * half[k];
        }
        // Room for the rounding of the triangles' own placement.
        const float pad = 1e-5f * (std::fabs(c) + h) + 1e-30f;
        out.min[r] = c - h - pad;
        out.max[r] = c + h + pad;
    }
    return out;
}

} // namespace scene_query

namespace {

void copyPlacement(const c3::Transform& t, float out[9])
{
    const float values[9] = {t.position.x, t.position.y, t.position.z, t.scale.x, t.scale.y, t.scale.z, t.rotation.x,
        t.rotation.y, t.rotation.z};
    std::memcpy(out, values, sizeof values);
}

bool samePlacement(const c3::Transform& t, const float kept[9])
{
    float now[9];
    copyPlacement(t, now);
    return std::memcmp(now, kept, sizeof now) == 0;
}

enum MeshKind { kNone, kCube, kSphere, kModel, kPlane, kCylinder, kCone, kArrays };

int kindOf(const c3::Mesh* mesh)
{
    if (dynamic_cast<const c3::Cube*>(mesh))
        return kCube;
    if (dynamic_cast<const c3::Sphere*>(mesh))
        return kSphere;
    if (dynamic_cast<const c3::Model*>(mesh))
        return kModel;
    if (dynamic_cast<const c3::Plane*>(mesh))
        return kPlane;
    if (dynamic_cast<const c3::Cylinder*>(mesh))
        return kCylinder;
    if (dynamic_cast<const c3::Cone*>(mesh))
        return kCone;
    if (dynamic_cast<const c3::ArrayMesh*>(mesh))
        return kArrays;
    return kNone;
}

// What picks the triangles of a mesh of a known kind, besides the kind.
std::uint64_t versionOf(int kind, const c3::Mesh* mesh)
{
    switch (kind) {
    case kSphere: return static_cast<std::uint32_t>(static_cast<const c3::Sphere*>(mesh)->resolution);
    case kPlane: return static_cast<std::uint32_t>(static_cast<const c3::Plane*>(mesh)->resolution);
    case kCylinder: return static_cast<std::uint32_t>(static_cast<const c3::Cylinder*>(mesh)->resolution);
    case kCone: return static_cast<std::uint32_t>(static_cast<const c3::Cone*>(mesh)->resolution);
    case kArrays: return static_cast<const c3::ArrayMesh*>(mesh)->revision;
    default: return 0;
    }
}

// Whether the object shows an animated model in a pose of its own.
bool posedNow(const SceneIndex::Kept& k, const c3::Object& o)
{
    return k.meshKind == kModel && o.animation.posed();
}

// Whether the object shows the geometry the entry took (a pose is looked at
// apart). The entry holds its mesh, so an equal address is the same mesh of
// the same kind.
bool sameMesh(const SceneIndex::Kept& k, const SceneIndex::Entry& e, const c3::Object& o)
{
    if (k.mesh != o.mesh.get() || posedNow(k, o) != k.posed)
        return false;
    if (k.meshKind == kModel)
        return static_cast<const c3::Model*>(o.mesh.get())->path == e.modelPath;
    return k.posed || versionOf(k.meshKind, k.mesh) == k.version;
}

// Whether the object still is what the entry was made from. Names matter
// only while parents are followed. The entry proper is read only for
// parents and models: the common case stays within the compact Kept.
bool unchanged(const SceneIndex::Kept& k, const SceneIndex::Entry& e, const c3::Object& o, bool names)
{
    if (k.visible != o.visible || k.scaledLast != scene::scaledLast(o) || !samePlacement(o.transform, k.placement)
        || !sameMesh(k, e, o))
        return false;
    if ((k.hasParent || !o.parent.empty()) && e.parent != o.parent)
        return false;
    return !names || e.name == o.name;
}

// The triangles of an animated model's parts in the pose described, every
// vertex posed; the pose's stamps (they change whenever the vertices do).
std::uint64_t posedSources(scene::MeshShapes& mesh, std::vector<scene_query::TriangleSource>& sources)
{
    sources.clear();
    std::uint64_t stamp = 0;
    for (std::size_t p = 0; p < mesh.pieces.size(); ++p) {
        anim::poseVertices(*mesh.pose, p);
        const c3::PosedPart& posed = mesh.pose->parts[p];
        sources.push_back({&posed.vertices, &mesh.pieces[p].part->indices});
        stamp = stamp * 1000003u ^ posed.stamp;
    }
    return stamp;
}

bool finite(const Mat4& m)
{
    for (float v : m.m)
        if (!std::isfinite(v))
            return false;
    return true;
}

// World placement, inverse and bounds from the entry's matrix.
void place(SceneIndex::Entry& e, const Mat4& world, bool shown)
{
    e.world = world;
    e.bounds = scene_query::Aabb();
    if (!shown || !e.triangles || !finite(world))
        return;
    e.inverse = world.inverse();
    // A placement flattened to nothing (a zero scale) has no inverse: the
    // object takes no part.
    if (!finite(e.inverse) || e.inverse.at(3, 3) == 0)
        return;
    e.bounds = scene_query::transformBox(world, e.triangles->bounds);
}

} // namespace

// The triangles of the object's mesh as it shows now, and what picked them.
void SceneIndex::takeMesh(Kept& k, Entry& e, const c3::Object& o)
{
    e.mesh = o.mesh;
    k.mesh = o.mesh.get();
    k.meshKind = static_cast<std::uint8_t>(kindOf(o.mesh.get()));
    k.version = versionOf(k.meshKind, k.mesh);
    k.posed = posedNow(k, o);
    e.modelPath.clear();
    e.triangles = nullptr;
    e.own.reset();
    if (k.meshKind == kModel)
        e.modelPath = static_cast<const c3::Model*>(o.mesh.get())->path;
    scene::describeMesh(o, mesh_);
    if (!mesh_.drawable || mesh_.pieces.empty())
        return;
    switch (k.meshKind) {
    case kModel:
        if (mesh_.pose) {
            k.version = posedSources(mesh_, sources_);
            e.own = scene_query::movingTriangles(sources_);
        } else {
            e.triangles = scene_query::modelTriangles(static_cast<const c3::Model*>(o.mesh.get())->data());
        }
        break;
    case kArrays: {
        const c3::ModelPart& part = *mesh_.pieces.front().shape.part;
        sources_.assign(1, {&part.vertices, &part.indices});
        e.own = scene_query::movingTriangles(sources_);
        break;
    }
    default: e.triangles = scene_query::shapeTriangles(mesh_.pieces.front().shape); break;
    }
    if (e.own)
        e.triangles = e.own.get();
}

// A posed object whose player moved on: its triangles follow the new pose.
void SceneIndex::poseChanged(Kept& k, Entry& e, const c3::Object& o, bool& changed)
{
    scene::describeMesh(o, mesh_);
    if (!mesh_.pose || !e.own)
        return;
    const std::uint64_t stamp = posedSources(mesh_, sources_);
    if (stamp == k.version)
        return;
    k.version = stamp;
    scene_query::moveTriangles(*e.own, sources_);
    changed = true;
}

void SceneIndex::forget(std::size_t index)
{
    if (index >= entries.size() - std::min(entries.size(), forgotten_.size()))
        return;
    forgotten_.push_back(index);
    renumbered_ = true;
}

// The entries of the objects removed since the last refresh go, the rest
// keeping their order: each removal's position is found among the entries
// still there (a Fenwick tree over them), then one pass compacts them.
void SceneIndex::dropForgotten()
{
    const std::size_t n = entries.size();
    std::vector<std::uint32_t> tree(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        tree[i] += 1;
        const std::size_t up = i + (i & (~i + 1));
        if (up <= n)
            tree[up] += tree[i];
    }
    std::size_t top = 1;
    while (top * 2 <= n)
        top *= 2;
    std::vector<char> gone(n, 0);
    for (std::size_t position : forgotten_) {
        // The (position + 1)-th entry still there.
        std::size_t at = 0, left = position + 1;
        for (std::size_t step = top; step > 0; step /= 2)
            if (at + step <= n && tree[at + step] < left) {
                at += step;
                left -= tree[at];
            }
        if (at >= n)
            continue;
        gone[at] = 1;
        for (std::size_t i = at + 1; i <= n; i += i & (~i + 1))
            --tree[i];
    }
    forgotten_.clear();
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (gone[i])
            continue;
        if (next != i) {
            entries[next] = std::move(entries[i]);
            kept[next] = kept[i];
            if (i < boxes.size())
                boxes[next] = boxes[i];
        }
        ++next;
    }
    entries.resize(next);
    kept.resize(next);
    boxes.resize(std::min(boxes.size(), next));
}

void SceneIndex::refresh(const c3::Scene& scene)
{
    const std::vector<c3::Object>& objects = scene.objects;
    const std::size_t count = objects.size();
    if (!forgotten_.empty())
        dropForgotten();
    // Objects added at the end are new entries; the others are compared as
    // always (a removal shifts those after it, which then differ).
    const std::size_t before = entries.size();
    const bool resized = before != count;
    if (resized) {
        entries.resize(count);
        kept.resize(count);
    }

    changed_.clear();
    bool parents = false;
    for (std::size_t i = 0; i < count; ++i) {
        const c3::Object& o = objects[i];
        parents = parents || !o.parent.empty();
        Kept& k = kept[i];
        Entry& e = entries[i];
        const bool fresh = i >= before;
        if (!fresh && unchanged(k, e, o, chains_)) {
            bool moved = false;
            if (k.posed)
                poseChanged(k, e, o, moved);
            if (moved)
                changed_.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        if (fresh || !sameMesh(k, e, o))
            takeMesh(k, e, o);
        copyPlacement(o.transform, k.placement);
        e.parent = o.parent;
        e.name = o.name;
        k.visible = o.visible;
        k.scaledLast = scene::scaledLast(o);
        k.hasParent = !o.parent.empty();
        changed_.push_back(static_cast<std::uint32_t>(i));
    }
    if (!resized && !renumbered_ && changed_.empty())
        return;

    if (parents || chains_) {
        // Any change may move or hide the objects riding on it: place them
        // all, each chain composed once.
        placements_.compose(scene, nodes_);
        for (std::size_t i = 0; i < count; ++i) {
            const scene::Placements::Placed& placed = placements_.objects[i];
            place(entries[i], nodes_[static_cast<std::size_t>(placed.node)].matrix(), placed.shown);
        }
    } else {
        for (std::uint32_t i : changed_) {
            const c3::Transform& t = objects[i].transform;
            PlacementNode alone;
            alone.compose(nullptr, -1, t.position, t.scale, t.rotation, scene::scaledLast(objects[i]));
            place(entries[i], alone.matrix(), objects[i].visible);
        }
    }
    chains_ = parents;

    boxes.resize(count);
    moved_.clear();
    // Forgotten entries renumbered the items the hierarchy holds.
    bool rebuild = resized || renumbered_;
    renumbered_ = false;
    for (std::size_t i = 0; i < count; ++i) {
        const scene_query::Aabb& now = entries[i].bounds;
        const scene_query::Aabb& was = boxes[i];
        if (std::memcmp(&now, &was, sizeof now) == 0)
            continue;
        // Coming or going changes the hierarchy's items, not just its boxes.
        if (now.valid() != was.valid())
            rebuild = true;
        boxes[i] = now;
        moved_.push_back(static_cast<std::uint32_t>(i));
    }
    movedSinceBuild_ += moved_.size();
    if (rebuild || movedSinceBuild_ > count / 2 + 8) {
        bvh.build(boxes, 2);
        movedSinceBuild_ = 0;
        ++rebuilds;
        return;
    }
    for (std::uint32_t i : moved_) {
        bvh.refit(i, boxes);
        ++refits;
    }
}

namespace scene_query {

std::uint64_t meshVersion(const c3::Mesh* mesh)
{
    return versionOf(kindOf(mesh), mesh);
}

} // namespace scene_query
