// Fuzzes the model reader over the formats it accepts: the first byte picks
// OBJ, glTF or GLB, the rest is the file. Every input must come back as a
// model or a reason without a crash, and every model must hold what the
// renderer relies on.
#include <brasslark/model.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void expectDrawable(const Collections3d::ModelData& model)
{
    check(!model.parts.empty());
    check(std::isfinite(model.radius) && model.radius >= 0 && model.radius <= Collections3d::ModelLimits::maxRadius);
    for (const Collections3d::ModelPart& part : model.parts) {
        check(!part.indices.empty() && part.indices.size() % 3 == 0);
        for (uint32_t index : part.indices)
            check(index < part.vertices.size());
        for (const Collections3d::ModelVertex& v : part.vertices) {
            check(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            check(std::isfinite(v.u) && std::isfinite(v.v));
            check(std::fabs(std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz) - 1.f) < 1e-3f);
            const double distance = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
            check(distance <= double(model.radius) * 1.0001 + 1e-6);
        }
        for (float channel : {part.diffuse.r, part.diffuse.g, part.diffuse.b, part.diffuse.a})
            check(channel >= 0 && channel <= 1);
    }
    check(model.triangleCount() <= Collections3d::ModelLimits::maxTriangles);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const Collections3d::ModelFormat formats[] = {
        Collections3d::ModelFormat::Obj, Collections3d::ModelFormat::Gltf, Collections3d::ModelFormat::Glb};
    const Collections3d::ModelResult result = Collections3d::parseModel(data + 1, size - 1, formats[data[0] % 3]);
    if (result.model)
        expectDrawable(*result.model);
    else
        check(!result.error.empty());
    return 0;
}
