#include "model/model_convert.h"

#include "messages.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Collections3d::modelreader {

namespace {

// Normals within 1e-6 of unit length are kept as they are, so
// that exact normals from the file stay exact.
constexpr float kUnitTolerance = 1e-6f;

ModelResult failure(std::string reason)
{
    ModelResult result;
    result.error = std::move(reason);
    return result;
}

float channel(float value)
{
    if (!(value >= 0.f))   // also NaN
        return value != value ? 1.f : 0.f;
    return std::min(value, 1.f);
}

void readMaterial(const aiMaterial& material, const ImageFinder& findImage, ModelPart& part)
{
    aiString name;
    if (material.Get(AI_MATKEY_NAME, name) == aiReturn_SUCCESS && std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0)
        return;  // Assimp's stand-in for "no material": leave the part white
    aiColor4D colour(1.f, 1.f, 1.f, 1.f);
    if (material.Get(AI_MATKEY_COLOR_DIFFUSE, colour) == aiReturn_SUCCESS)
        part.diffuse = {channel(colour.r), channel(colour.g), channel(colour.b), channel(colour.a)};
    // OBJ keeps transparency apart from the colour, glTF inside it; some
    // importers give both, so the smaller one counts.
    float opacity = 1.f;
    if (material.Get(AI_MATKEY_OPACITY, opacity) == aiReturn_SUCCESS)
        part.diffuse.a = std::min(part.diffuse.a, channel(opacity));
    // Taken only when an object asks for the file's material. Assimp gives
    // an MTL material all three (0 for what it leaves out), a glTF one its
    // emissive colour and a shininess from its roughness.
    aiColor4D specular(1.f, 1.f, 1.f, 1.f);
    if ((part.hasSpecular = material.Get(AI_MATKEY_COLOR_SPECULAR, specular) == aiReturn_SUCCESS))
        part.specular = {channel(specular.r), channel(specular.g), channel(specular.b), 1.f};
    aiColor4D emissive(0.f, 0.f, 0.f, 1.f);
    if ((part.hasEmissive = material.Get(AI_MATKEY_COLOR_EMISSIVE, emissive) == aiReturn_SUCCESS))
        part.emissive = {channel(emissive.r), channel(emissive.g), channel(emissive.b), 1.f};
    float shininess = 30.f;
    if ((part.hasShininess = material.Get(AI_MATKEY_SHININESS, shininess) == aiReturn_SUCCESS))
        part.shininess = std::isfinite(shininess) ? std::clamp(shininess, 0.f, 128.f) : 30.f;

    aiString image;
    if (material.GetTexture(aiTextureType_DIFFUSE, 0, &image) != aiReturn_SUCCESS
        && material.GetTexture(aiTextureType_BASE_COLOR, 0, &image) != aiReturn_SUCCESS)
        return;
    // "*N" names an image embedded in the file (a data URI or a .glb
    // buffer view): not drawn, the part keeps its colour.
    std::string path;
    if (image.length > 0 && image.C_Str()[0] != '*' && findImage(image.C_Str(), path))
        part.texturePath = path;
}

bool finite(float a, float b, float c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

// Scales normals to unit length. One of zero or non-finite length takes
// the normal of the first non-degenerate triangle that uses the vertex,
// and (0, 1, 0) when there is none, so lighting never sees a bad normal.
void fixNormals(ModelPart& part, std::vector<bool>& bad)
{
    for (std::size_t i = 0; i < part.vertices.size(); ++i) {
        ModelVertex& v = part.vertices[i];
        const double length = std::sqrt(double(v.nx) * v.nx + double(v.ny) * v.ny + double(v.nz) * v.nz);
        if (!std::isfinite(length) || length < 1e-12) {
            bad[i] = true;
            continue;
        }
        if (std::fabs(length - 1.0) > kUnitTolerance) {
            v.nx = static_cast<float>(v.nx / length);
            v.ny = static_cast<float>(v.ny / length);
            v.nz = static_cast<float>(v.nz / length);
        }
    }
    if (std::find(bad.begin(), bad.end(), true) == bad.end())
        return;
    for (std::size_t t = 0; t + 2 < part.indices.size(); t += 3) {
        const ModelVertex& a = part.vertices[part.indices[t]];
        const ModelVertex& b = part.vertices[part.indices[t + 1]];
        const ModelVertex& c = part.vertices[part.indices[t + 2]];
        const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
        const double wx = double(c.x) - a.x, wy = double(c.y) - a.y, wz = double(c.z) - a.z;
        const double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
        const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (!(length > 0) || !std::isfinite(length))
            continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t index = part.indices[t + k];
            if (!bad[index])
                continue;
            ModelVertex& v = part.vertices[index];
            v.nx = static_cast<float>(nx / length);
            v.ny = static_cast<float>(ny / length);
            v.nz = static_cast<float>(nz / length);
            bad[index] = false;
        }
    }
    for (std::size_t i = 0; i < part.vertices.size(); ++i)
        if (bad[i]) {
            part.vertices[i].nx = 0.f;
            part.vertices[i].ny = 1.f;
            part.vertices[i].nz = 0.f;
        }
}

// A node's place in the model: positions go through `m`, normals through
// `normals` (the inverse transpose, up to a positive factor), and a mirroring
// transform turns the triangles' winding around.
struct Placement {
    aiMatrix4x4 m;
    float normals[3][3];
    bool mirrored;
};

Placement placementOf(const aiMatrix4x4& m)
{
    Placement p{m, {}, false};
    const float a[3][3] = {{m.a1, m.a2, m.a3}, {m.b1, m.b2, m.b3}, {m.c1, m.c2, m.c3}};
    // The cofactor matrix is det(a) times the inverse transpose and exists
    // even for a flattening (singular) transform.
    float cofactor[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cofactor[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
        }
    const float det = a[0][0] * cofactor[0][0] + a[0][1] * cofactor[0][1] + a[0][2] * cofactor[0][2];
    p.mirrored = det < 0;
    const float sign = p.mirrored ? -1.f : 1.f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.normals[r][c] = sign * cofactor[r][c];
    return p;
}

// The meshes Assimp read, each shown by the nodes that name it.
struct Instance {
    unsigned mesh;
    aiMatrix4x4 transform;
    const aiNode* node;
};

std::vector<Instance> instancesOf(const aiScene& scene)
{
    std::vector<Instance> instances;
    std::vector<std::pair<const aiNode*, aiMatrix4x4>> pending;
    std::set<const aiNode*> seen;
    if (scene.mRootNode != nullptr)
        pending.emplace_back(scene.mRootNode, scene.mRootNode->mTransformation);
    while (!pending.empty()) {
        const auto [node, transform] = pending.back();
        pending.pop_back();
        if (!seen.insert(node).second)
            continue;
        for (unsigned i = 0; i < node->mNumMeshes; ++i)
            if (node->mMeshes[i] < scene.mNumMeshes)
                instances.push_back({node->mMeshes[i], transform, node});
        for (unsigned i = node->mNumChildren; i-- > 0;)
            if (node->mChildren[i] != nullptr)
                pending.emplace_back(node->mChildren[i], transform * node->mChildren[i]->mTransformation);
    }
    return instances;
}

// Finds vertices equal bit for bit, so that a file that repeats a corner
// for every face it belongs to (as OBJ files and Assimp's OBJ reader do)
// gives each distinct vertex once. Open addressing over indices into the
// part's vertex list.
class VertexTable {
public:
    explicit VertexTable(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity < 2 * count)
            capacity *= 2;
        slots_.assign(capacity, kEmpty);
    }

    /// The index of `v` in `vertices`, appending it when it is new.
    uint32_t indexOf(const ModelVertex& v, std::vector<ModelVertex>& vertices)
    {
        uint32_t words[8];
        static_assert(sizeof words == sizeof v, "ModelVertex is eight floats");
        std::memcpy(words, &v, sizeof words);
        uint64_t hash = 0x9E3779B97F4A7C15ull;
        for (uint32_t word : words)
            hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            if (slots_[slot] == kEmpty) {
                slots_[slot] = static_cast<uint32_t>(vertices.size());
                vertices.push_back(v);
                return slots_[slot];
            }
            if (std::memcmp(&vertices[slots_[slot]], &v, sizeof v) == 0)
                return slots_[slot];
        }
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    std::vector<uint32_t> slots_;
};

} // namespace

ModelResult convert(const aiScene& scene, const ImageFinder& findImage, const std::string& recordedPath, bool materialsRead,
    std::vector<PlacedInstance>* placed)
{
    auto data = std::make_shared<ModelData>();
    data->path = recordedPath;
    std::map<unsigned, std::size_t> partOfMaterial;
    std::vector<std::vector<bool>> badNormals;
    std::size_t triangles = 0;
    double radius = 0;

    for (const Instance& instance : instancesOf(scene)) {
        const aiMesh* mesh = scene.mMeshes[instance.mesh];
        if (mesh == nullptr || mesh->mVertices == nullptr || mesh->mFaces == nullptr)
            continue;
        if (mesh->mMaterialIndex >= scene.mNumMaterials)
            return failure(messages::modelNoMaterial);

        auto found = partOfMaterial.find(mesh->mMaterialIndex);
        if (found == partOfMaterial.end()) {
            found = partOfMaterial.emplace(mesh->mMaterialIndex, data->parts.size()).first;
            data->parts.emplace_back();
            badNormals.emplace_back();
            if (materialsRead)
                readMaterial(*scene.mMaterials[mesh->mMaterialIndex], findImage, data->parts.back());
        }
        ModelPart& part = data->parts[found->second];
        std::vector<bool>& bad = badNormals[found->second];
        const Placement place = placementOf(instance.transform);

        const bool hasUv = mesh->HasTextureCoords(0);
        part.hasTexCoords = (part.vertices.empty() || part.hasTexCoords) && hasUv;
        // Vertices already in the part from another mesh are not looked at:
        // meshes rarely share corners, and the table stays small.
        VertexTable table(placed ? 0 : mesh->mNumVertices);
        std::vector<uint32_t> remap(mesh->mNumVertices);
        if (placed)
            placed->push_back({instance.mesh, instance.node, found->second, static_cast<uint32_t>(part.vertices.size())});
        for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
            const aiVector3D p = place.m * mesh->mVertices[i];
            if (!finite(p.x, p.y, p.z))
                return failure(messages::modelCoordinates);
            ModelVertex v{p.x, p.y, p.z, 0.f, 0.f, 0.f, 0.f, 0.f};
            if (mesh->mNormals != nullptr) {
                const aiVector3D& n = mesh->mNormals[i];
                v.nx = place.normals[0][0] * n.x + place.normals[0][1] * n.y + place.normals[0][2] * n.z;
                v.ny = place.normals[1][0] * n.x + place.normals[1][1] * n.y + place.normals[1][2] * n.z;
                v.nz = place.normals[2][0] * n.x + place.normals[2][1] * n.y + place.normals[2][2] * n.z;
            }
            if (hasUv) {
                v.u = mesh->mTextureCoords[0][i].x;
                v.v = mesh->mTextureCoords[0][i].y;
                if (!std::isfinite(v.u) || !std::isfinite(v.v))
                    return failure(messages::modelTexCoordinates);
            }
            radius = std::max(radius, std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z));
            if (placed) {
                remap[i] = static_cast<uint32_t>(part.vertices.size());
                part.vertices.push_back(v);
            } else {
                remap[i] = table.indexOf(v, part.vertices);
            }
        }
        bad.resize(part.vertices.size(), false);

        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices != 3)
                continue;  // points and lines left over: not drawn
            for (unsigned k = 0; k < 3; ++k)
                if (face.mIndices[k] >= mesh->mNumVertices)
                    return failure(messages::modelIndexPastVertices);
            if (++triangles > ModelLimits::maxTriangles)
                return failure(messages::format(messages::modelTooManyTriangles, ModelLimits::maxTriangles));
            const unsigned second = place.mirrored ? 2 : 1, third = place.mirrored ? 1 : 2;
            part.indices.push_back(remap[face.mIndices[0]]);
            part.indices.push_back(remap[face.mIndices[second]]);
            part.indices.push_back(remap[face.mIndices[third]]);
        }
    }

    // Parts in the file's material order, without empty ones.
    std::vector<ModelPart> parts;
    std::vector<std::size_t> finalIndex(data->parts.size(), SIZE_MAX);
    for (const auto& entry : partOfMaterial) {
        const std::size_t index = entry.second;
        if (data->parts[index].indices.empty())
            continue;
        fixNormals(data->parts[index], badNormals[index]);
        finalIndex[index] = parts.size();
        parts.push_back(std::move(data->parts[index]));
    }
    if (placed) {
        std::vector<PlacedInstance> kept;
        for (PlacedInstance instance : *placed)
            if (finalIndex[instance.part] != SIZE_MAX) {
                instance.part = finalIndex[instance.part];
                kept.push_back(instance);
            }
        placed->swap(kept);
    }
    if (parts.empty())
        return failure(messages::modelNoTriangles);
    if (radius > ModelLimits::maxRadius)
        return failure(messages::modelTooLarge);
    data->parts = std::move(parts);
    data->radius = static_cast<float>(radius);
    ModelResult result;
    result.model = std::move(data);
    return result;
}

} // namespace Collections3d::modelreader
