// The mesh that shows a model file: its geometry through the process-wide
// cache of parsed models.
#include <brasslark/model.h>

namespace Collections3d {

Mesh* Model::getMesh()
{
    kind = 7;
    return this;
}

// Lays the parts' vertices end to end in part order, which getIndices() relies on; without model
// data the list is empty.
std::vector<v3f> Model::getVertices()
{
    std::vector<v3f> positions;
    if (const auto model = data()) {
        positions.reserve(model->vertexCount());
        for (const ModelPart& part : model->parts)
            for (const ModelVertex& v : part.vertices)
                positions.push_back({v.x, v.y, v.z});
    }
    return positions;
}

std::vector<uint32_t> Model::getIndices()
{
    std::vector<uint32_t> indices;
    if (const auto model = data()) {
        indices.reserve(model->triangleCount() * 3);
        // Each part's indices count from its own first vertex, so they shift by the vertices
        // before it: after a part of 4, index 2 becomes 6.
        uint32_t offset = 0;
        for (const ModelPart& part : model->parts) {
            for (uint32_t index : part.indices)
                indices.push_back(offset + index);
            offset += static_cast<uint32_t>(part.vertices.size());
        }
    }
    return indices;
}

// Looks up by the current path at every call, so callers test the result for null.
std::shared_ptr<const ModelData> Model::data() const
{
    return loadModel(path);
}

} // namespace Collections3d
