// The spatial index behind a scene's queries: per object its world
// placement, the triangles of its mesh as it is drawn (every mesh kind, an
// animated model in the pose of its player's state) and its world bounds,
// and a bounding volume hierarchy over those bounds. Each query first brings
// it up to date: the objects are compared with what the index was made from
// (placement, visibility, mesh and what picks its triangles, pose, parent
// and name), and only those that changed are placed again; moved bounds are
// refitted in the hierarchy, which is rebuilt when much has moved or objects
// came or went. Placements come from scene/placements.h, as the frame's do.
#pragma once

#include "scene/bvh.h"
#include "scene/mesh_shapes.h"
#include "scene/mesh_triangles.h"
#include "scene/placements.h"

#include <brasslark/scene3d.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SceneIndex {
public:
    /// What every query compares each object with, kept apart and small:
    /// the comparison reads all of them every time.
    struct Kept {
        float placement[9] = {};                       ///< position, scale, rotation
        const Collections3d::Mesh* mesh = nullptr;     ///< the mesh's address
        /// What picks the mesh's triangles besides its kind: a resolution,
        /// an array mesh's revision, a pose's stamps.
        std::uint64_t version = 0;
        std::uint8_t meshKind = 0;                     ///< MeshKind
        bool visible = true;                           ///< the object's own flag
        bool scaledLast = false;                       ///< scaled along its own axes (it has a body)
        bool hasParent = false;                        ///< its parent name is not empty
        bool posed = false;                            ///< it shows an animated model in a pose of its own
    };

    /// What the index holds for one object of the scene, by position.
    struct Entry {
        // What it was made from, beyond Kept.
        std::shared_ptr<Collections3d::Mesh> mesh;     ///< held, so that its address is not reused meanwhile
        std::string modelPath;                         ///< a model's
        std::string parent;                            ///< the object's parent name
        std::string name;                              ///< the object's name

        // What it gives.
        const scene_query::TriangleSet* triangles = nullptr;   ///< null: the object takes no part
        /// The triangles of vertices that move (a pose, arrays), which
        /// `triangles` points to then.
        std::unique_ptr<scene_query::TriangleSet> own;
        Mat4 world;                                    ///< object to world
        Mat4 inverse;                                  ///< world to object
        scene_query::Aabb bounds;                      ///< world bounds; invalid when it takes no part
        bool active() const { return triangles != nullptr && bounds.valid(); }
    };

    std::vector<Kept> kept;            ///< one per object of the scene, in its order
    std::vector<Entry> entries;        ///< one per object of the scene, in its order
    scene_query::Bvh bvh;              ///< over the active entries' bounds
    std::vector<scene_query::Aabb> boxes;   ///< the bounds the hierarchy was last given

    /// Brings everything up to date with the scene.
    void refresh(const Collections3d::Scene& scene);
    /// The scene's object at `index` was removed: its entry goes at the next
    /// refresh, and the entries after it move down with their objects then,
    /// all removals since the last refresh in one pass.
    void forget(std::size_t index);
    /// Objects were removed since the last refresh.
    bool removalsPending() const { return !forgotten_.empty(); }

    /// Rebuilds of the hierarchy so far (for tests of the upkeep).
    std::size_t rebuilds = 0;
    /// Refits of single entries so far.
    std::size_t refits = 0;

private:
    void takeMesh(Kept& k, Entry& e, const Collections3d::Object& o);
    void poseChanged(Kept& k, Entry& e, const Collections3d::Object& o, bool& changed);

    bool chains_ = false;              // some object had a parent at the last refresh
    bool renumbered_ = false;          // entries were forgotten since the hierarchy was built
    std::vector<std::size_t> forgotten_;   // positions removed since the last refresh, each in the list as it was then
    void dropForgotten();
    std::size_t movedSinceBuild_ = 0;
    scene::MeshShapes mesh_;
    scene::Placements placements_;
    std::vector<PlacementNode> nodes_;
    std::vector<scene_query::TriangleSource> sources_;
    std::vector<std::uint32_t> changed_, moved_;
};

namespace scene_query {

/// The box around `box` after the affine matrix.
Aabb transformBox(const Mat4& m, const Aabb& box);

/// What picks a mesh's triangles besides its address: a shape's resolution,
/// an array mesh's revision; 0 for the others.
std::uint64_t meshVersion(const Collections3d::Mesh* mesh);

} // namespace scene_query
