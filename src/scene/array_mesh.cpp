// The checked copy of a mesh a game fills from arrays: the arrays must fit
// together before anything is drawn from them, and the copy is what both
// renderers draw (the immediate stream sends it, the retained renderer keeps
// it in GL storage until the next change).
#include <brasslark/model.h>
#include <brasslark/scene3d.h>

#include "messages.h"

#include <cmath>
#include <limits>
#include <string>

namespace Collections3d {

namespace {

// Shared by all meshes and raised before use, so each accepted copy gets a number of its own,
// starting at 1.
std::uint64_t lastSerial = 0;


// Why the arrays cannot be drawn, or empty when they can.
std::string refusal(const ArrayMesh& mesh)
{
    // The counts are settled before the contents: the last loop indexes normals and texCoords by
    // position number, which holds only once the sizes agree.
    const std::size_t n = mesh.positions.size();
    if (n > std::numeric_limits<std::uint32_t>::max())
        return messages::format(messages::meshTooManyPositions, n);
    if (!mesh.normals.empty() && mesh.normals.size() != n)
        return messages::format(messages::meshNormalCount, mesh.normals.size(), n);
    if (!mesh.texCoords.empty() && mesh.texCoords.size() != n)
        return messages::format(messages::meshTexCoordCount, mesh.texCoords.size(), n);
    // Without indices, each three positions in a row make a triangle; an empty mesh passes, as 0
    // is a multiple of 3.
    if (mesh.indices.empty() && n % 3 != 0)
        return messages::format(messages::meshUnindexedCount, n);
    if (mesh.indices.size() % 3 != 0)
        return messages::format(messages::meshIndexCount, mesh.indices.size());
    for (std::size_t k = 0; k < mesh.indices.size(); ++k)
        if (mesh.indices[k] >= n)
            return messages::format(messages::meshIndexPastEnd, mesh.indices[k], k, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!isFinite(mesh.positions[i]))
            return messages::format(messages::meshPositionNotFinite, i);
        if (!mesh.normals.empty() && !isFinite(mesh.normals[i]))
            return messages::format(messages::meshNormalNotFinite, i);
        if (!mesh.texCoords.empty() && !(std::isfinite(mesh.texCoords[i].x) && std::isfinite(mesh.texCoords[i].y)))
            return messages::format(messages::meshTexCoordNotFinite, i);
        // A NaN length would compare false and pass, so this relies on the finite test above.
        if (length(mesh.positions[i]) > ModelLimits::maxRadius)
            return messages::format(messages::meshPositionTooFar, i);
    }
    return {};
}

// Each vertex without a normal of its own takes the sum of the normals of
// the triangles that use it, weighted by their areas, made unit length.
void averageNormals(ModelPart& part)
{
    std::vector<v3f> sums(part.vertices.size());
    for (std::size_t k = 0; k + 2 < part.indices.size(); k += 3) {
        const ModelVertex& a = part.vertices[part.indices[k]];
        const ModelVertex& b = part.vertices[part.indices[k + 1]];
        const ModelVertex& c = part.vertices[part.indices[k + 2]];
        // The cross product is left at its own length, twice the triangle's area, which gives the
        // weighting: legs of 2 and 3 at a right angle add a vector of length 6.
        const v3f face = cross(v3f{b.x - a.x, b.y - a.y, b.z - a.z}, v3f{c.x - a.x, c.y - a.y, c.z - a.z});
        for (int j = 0; j < 3; ++j)
            sums[part.indices[k + static_cast<std::size_t>(j)]] += face;
    }
    for (std::size_t i = 0; i < sums.size(); ++i) {
        // A sum of zero length, as when opposite faces cancel out, has no direction to take, so
        // the vertex gets straight up; so does a sum whose length is not finite.
        const float l = length(sums[i]);
        const v3f n = l > 0 && std::isfinite(l) ? sums[i] / l : v3f{0, 1, 0};
        part.vertices[i].nx = n.x;
        part.vertices[i].ny = n.y;
        part.vertices[i].nz = n.z;
    }
}

} // namespace

Mesh* ArrayMesh::getMesh()
{
    kind = 11;
    return this;
}

// Works straight from the arrays without checking them. Six positions and no indices give 0 to 5,
// two triangles in order.
std::vector<uint32_t> ArrayMesh::getIndices()
{
    if (!indices.empty())
        return indices;
    std::vector<uint32_t> inOrder(positions.size());
    for (std::size_t i = 0; i < inOrder.size(); ++i)
        inOrder[i] = static_cast<uint32_t>(i);
    return inOrder;
}

const ArrayMesh::Checked& ArrayMesh::checked() const
{
    // Changes to the arrays are seen only when `revision` differs from the one last taken; until
    // then the stored result is returned, accepted or refused.
    if (taken_ && takenRevision_ == revision)
        return checked_;
    // Recorded before the check, so a refused mesh is reported once per revision and not on every
    // call.
    taken_ = true;
    takenRevision_ = revision;
    checked_ = Checked();
    const std::string why = refusal(*this);
    if (!why.empty()) {
        messages::say(messages::meshInvalid, why);
        return checked_;
    }
    auto part = std::make_shared<ModelPart>();
    const std::size_t n = positions.size();
    part->vertices.resize(n);
    part->hasTexCoords = !texCoords.empty();
    // The radius is measured from the origin, not from the middle of the mesh: a farthest vertex
    // at (3, 4, 0) gives 5. Squares are summed in double to keep float rounding and overflow out.
    double radius = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ModelVertex& v = part->vertices[i];
        const v3f p = positions[i];
        v.x = p.x;
        v.y = p.y;
        v.z = p.z;
        if (!normals.empty()) {
            v.nx = normals[i].x;
            v.ny = normals[i].y;
            v.nz = normals[i].z;
        } else {
            v.nx = v.ny = v.nz = 0;
        }
        v.u = part->hasTexCoords ? texCoords[i].x : 0.f;
        v.v = part->hasTexCoords ? texCoords[i].y : 0.f;
        radius = std::fmax(radius, std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z));
    }
    if (indices.empty()) {
        part->indices.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            part->indices[i] = static_cast<uint32_t>(i);
    } else {
        part->indices = indices;
    }
    // Needs the indices filled in above, since the sums run over triangles.
    if (normals.empty())
        averageNormals(*part);
    checked_.part = std::move(part);
    checked_.radius = static_cast<float>(radius);
    checked_.serial = ++lastSerial;
    return checked_;
}

} // namespace Collections3d
