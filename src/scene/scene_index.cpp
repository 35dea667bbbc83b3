#include "scene/scene_index.h"

#include "scene_graph.h"

#include <brasslark/model.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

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

enum MeshKind { kNone = 0, kCube = 1, kSphere = 2, kModel = 3 };

int kindOf(const c3::Mesh* mesh)
{
    if (dynamic_cast<const c3::Cube*>(mesh))
        return kCube;
    if (dynamic_cast<const c3::Sphere*>(mesh))
        return kSphere;
    if (dynamic_cast<const c3::Model*>(mesh))
        return kModel;
    return kNone;
}

// Whether the object shows the geometry the entry took. The entry holds
// its mesh, so an equal address is the same mesh of the same kind.
bool sameMesh(const SceneIndex::Kept& k, const SceneIndex::Entry& e, const c3::Object& o)
{
    if (k.mesh != o.mesh.get())
        return false;
    if (k.meshKind == kSphere)
        return static_cast<const c3::Sphere*>(o.mesh.get())->resolution == k.resolution;
    if (k.meshKind == kModel)
        return static_cast<const c3::Model*>(o.mesh.get())->path == e.modelPath;
    return true;
}

// Whether the object still is what the entry was made from. Names matter
// only while parents are followed. The entry proper is read only for
// parents and models: the common case stays within the compact Kept.
bool unchanged(const SceneIndex::Kept& k, const SceneIndex::Entry& e, const c3::Object& o, bool names)
{
    if (k.visible != o.visible || !samePlacement(o.transform, k.placement) || !sameMesh(k, e, o))
        return false;
    if ((k.hasParent || !o.parent.empty()) && e.parent != o.parent)
        return false;
    return !names || e.name == o.name;
}

// The triangles of the object's mesh, and what picked them.
void takeMesh(SceneIndex::Kept& k, SceneIndex::Entry& e, const c3::Object& o)
{
    e.mesh = o.mesh;
    k.mesh = o.mesh.get();
    k.meshKind = static_cast<std::uint8_t>(kindOf(o.mesh.get()));
    k.resolution = 0;
    e.modelPath.clear();
    e.triangles = nullptr;
    if (k.meshKind == kCube) {
        e.triangles = &scene_query::cubeTriangles();
    } else if (k.meshKind == kSphere) {
        k.resolution = static_cast<const c3::Sphere*>(o.mesh.get())->resolution;
        e.triangles = scene_query::sphereTriangles(k.resolution);
    } else if (k.meshKind == kModel) {
        const auto* model = static_cast<const c3::Model*>(o.mesh.get());
        e.modelPath = model->path;
        e.triangles = scene_query::modelTriangles(model->data());
    }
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

void SceneIndex::refresh(const c3::Scene& scene)
{
    const std::vector<c3::Object>& objects = scene.objects;
    const std::size_t count = objects.size();
    // Objects added at the end are new entries; the others are compared as
    // always (a removal shifts those after it, which then differ).
    const std::size_t before = entries.size();
    const bool resized = before != count;
    if (resized) {
        entries.resize(count);
        kept.resize(count);
    }

    std::vector<std::uint32_t> changed;
    bool parents = false;
    for (std::size_t i = 0; i < count; ++i) {
        const c3::Object& o = objects[i];
        parents = parents || !o.parent.empty();
        Kept& k = kept[i];
        Entry& e = entries[i];
        const bool fresh = i >= before;
        if (!fresh && unchanged(k, e, o, chains_))
            continue;
        if (fresh || !sameMesh(k, e, o))
            takeMesh(k, e, o);
        copyPlacement(o.transform, k.placement);
        e.parent = o.parent;
        e.name = o.name;
        k.visible = o.visible;
        k.hasParent = !o.parent.empty();
        changed.push_back(static_cast<std::uint32_t>(i));
    }
    if (!resized && changed.empty())
        return;

    if (parents || chains_) {
        // Any change may move or hide the objects riding on it: place them all.
        std::unordered_map<std::string, std::size_t> firstOfName;
        firstOfName.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            firstOfName.emplace(objects[i].name, i);
        std::vector<const c3::Object*> chain;
        for (std::size_t i = 0; i < count; ++i) {
            chain.clear();
            bool shown = true;
            const c3::Object* broken = nullptr;
            scene_graph::walkParents(
                objects[i],
                [&](const std::string& name) -> const c3::Object* {
                    auto found = firstOfName.find(name);
                    return found == firstOfName.end() ? nullptr : &objects[found->second];
                },
                [&](const c3::Object& o) { return std::find(chain.begin(), chain.end(), &o) != chain.end(); },
                [&](const c3::Object& o) {
                    chain.push_back(&o);
                    shown = shown && o.visible;
                },
                broken);
            Mat4 world;
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                world = world * (*it)->transform.matrix();
            place(entries[i], world, shown);
        }
    } else {
        for (std::uint32_t i : changed)
            place(entries[i], objects[i].transform.matrix(), objects[i].visible);
    }
    chains_ = parents;

    boxes.resize(count);
    std::vector<std::uint32_t> moved;
    bool rebuild = resized;
    for (std::size_t i = 0; i < count; ++i) {
        const scene_query::Aabb& now = entries[i].bounds;
        const scene_query::Aabb& was = boxes[i];
        if (std::memcmp(&now, &was, sizeof now) == 0)
            continue;
        // Coming or going changes the hierarchy's items, not just its boxes.
        if (now.valid() != was.valid())
            rebuild = true;
        boxes[i] = now;
        moved.push_back(static_cast<std::uint32_t>(i));
    }
    movedSinceBuild_ += moved.size();
    if (rebuild || movedSinceBuild_ > count / 2 + 8) {
        bvh.build(boxes, 2);
        movedSinceBuild_ = 0;
        ++rebuilds;
        return;
    }
    for (std::uint32_t i : moved) {
        bvh.refit(i, boxes);
        ++refits;
    }
}
