/*
 * Turns an object's mesh into a list of geometry pieces with bounds, by trying the known mesh
 * types in turn with dynamic_cast. Results are cleared first, so one MeshShapes can be filled
 * again and again; capSaid alone survives, which keeps the resolution message from repeating. A
 * null mesh, an unknown type, a model without data or arrays without a checked part leave drawable
 * false and the list empty.
 */
#include "scene/mesh_shapes.h"

#include "anim/pose.h"
#include "messages.h"

#include <brasslark/model.h>

namespace c3 = Collections3d;

namespace scene {

namespace {

// The values index both `names` and MeshShapes::capSaid, so a new kind needs both arrays
// lengthened.
enum CapKind { kSphereCap, kPlaneCap, kCylinderCap, kConeCap };

// A resolution above what a kind is drawn with is said once per kind.
int capped(int resolution, int most, CapKind kind, MeshShapes& out)
{
    static const char* const names[4] = {"Sphere", "Plane", "Cylinder", "Cone"};
    if (resolution > most && !out.capSaid[kind]) {
        out.capSaid[kind] = true;
        messages::say(messages::shapeResolutionCapped, names[kind], resolution, most, most);
    }
    // The requested number goes back unchanged; this function reports but does not clamp.
    return resolution;
}

} // namespace

void describeMesh(const c3::Object& object, MeshShapes& out)
{
    out.drawable = false;
    out.box = false;
    out.radius = 0;
    out.pose = nullptr;
    out.pieces.clear();
    // An empty shape adds no piece, though drawable stays true.
    auto add = [&](const shapes::Shape& shape, const c3::ModelPart* part = nullptr) {
        if (!shapes::empty(shape))
            out.pieces.push_back({shape, part});
    };
    const c3::Mesh* mesh = object.mesh.get();
    if (dynamic_cast<const c3::Cube*>(mesh)) {
        out.drawable = true;
        out.box = true;
        out.radius = 1;
        out.pieces.push_back({shapes::cube(), nullptr});
    } else if (auto sphere = dynamic_cast<const c3::Sphere*>(mesh)) {
        out.drawable = true;
        out.radius = 1;
        add(shapes::sphere(capped(sphere->resolution, shapes::kMostSphereBands, kSphereCap, out)));
    } else if (auto model = dynamic_cast<const c3::Model*>(mesh)) {
        if (const std::shared_ptr<const c3::ModelData> data = model->data()) {
            out.drawable = true;
            // An object that plays an animation shows its own posed vertices.
            out.pose = data->rig && object.animation.posed() ? &anim::placeNodes(object.animation, *data) : nullptr;
            // Posed vertices may reach beyond the radius stored with the model, so a posed model
            // is measured by its pose.
            out.radius = out.pose ? anim::poseRadius(object.animation, *data) : data->radius;
            for (std::size_t p = 0; p < data->parts.size(); ++p) {
                // Part p pairs with pose entry p. The piece points into the model's data without
                // owning it, so that data must outlive the list.
                const c3::ModelPart& part = data->parts[p];
                out.pieces.push_back(
                    {out.pose ? shapes::posedPart(part, out.pose->parts[p]) : shapes::modelPart(part), &part});
            }
        }
    } else if (auto flat = dynamic_cast<const c3::Plane*>(mesh)) {
        // The plane, cylinder and cone lie within the cube's box.
        out.drawable = true;
        out.box = true;
        add(shapes::plane(capped(flat->resolution, shapes::kMostPlaneCells, kPlaneCap, out), flat->tileU, flat->tileV));
    } else if (auto cylinder = dynamic_cast<const c3::Cylinder*>(mesh)) {
        out.drawable = true;
        out.box = true;
        add(shapes::cylinder(capped(cylinder->resolution, shapes::kMostSides, kCylinderCap, out)));
    } else if (auto cone = dynamic_cast<const c3::Cone*>(mesh)) {
        out.drawable = true;
        out.box = true;
        add(shapes::cone(capped(cone->resolution, shapes::kMostSides, kConeCap, out)));
    } else if (auto arrays = dynamic_cast<const c3::ArrayMesh*>(mesh)) {
        const c3::ArrayMesh::Checked& checked = arrays->checked();
        if (checked.part) {
            out.drawable = true;
            out.radius = checked.radius;
            add(shapes::arrays(*checked.part, arrays, checked.serial));
        }
    }
}

} // namespace scene
