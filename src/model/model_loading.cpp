// The public model API: reading a model (the checks on its bytes, Assimp's
// import through a guarded IO system, the conversion into parts), the
// process-wide cache, and the Model mesh.
#include <brasslark/datafolders.h>
#include <brasslark/model_data.h>

#include "messages.h"
#include "model/assimp_io.h"
#include "model/model_checks.h"
#include "model/model_convert.h"
#include "model/model_files.h"
#include "model/model_rig.h"
#include "model/gltf_json.h"

#include <assimp/BaseImporter.h>
#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/LogStream.hpp>
#include <assimp/config.h>
#include <assimp/importerdesc.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <set>
#include <utility>

namespace Collections3d {

std::size_t ModelData::triangleCount() const
{
    std::size_t count = 0;
    for (const ModelPart& part : parts)
        count += part.indices.size() / 3;
    return count;
}

std::size_t ModelData::vertexCount() const
{
    std::size_t count = 0;
    for (const ModelPart& part : parts)
        count += part.vertices.size();
    return count;
}

ModelFormat modelFormatOf(const std::string& path)
{
    const std::size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return ModelFormat::Unknown;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (extension == "obj")
        return ModelFormat::Obj;
    if (extension == "gltf")
        return ModelFormat::Gltf;
    if (extension == "glb")
        return ModelFormat::Glb;
    return ModelFormat::Unknown;
}

} // namespace Collections3d

namespace Collections3d::modelreader {

namespace {

// Normals of neighbouring faces further apart than this stay apart when
// normals are generated: boxes keep their edges, curved surfaces turn smooth.
constexpr float kSmoothingAngleDegrees = 80.f;

ModelResult failure(std::string reason)
{
    ModelResult result;
    result.error = std::move(reason);
    return result;
}

// Only the importer for the format at hand stays registered: Assimp would
// otherwise try every format it knows on a file its importer turns down.
bool keepOnlyImporter(Assimp::Importer& importer, ModelFormat format)
{
    const char* wanted = format == ModelFormat::Obj ? "Wavefront Object Importer" : "glTF2 Importer";
    bool found = false;
    for (std::size_t i = importer.GetImporterCount(); i-- > 0;) {
        const aiImporterDesc* description = importer.GetImporterInfo(i);
        if (description != nullptr && description->mName != nullptr && std::strcmp(description->mName, wanted) == 0) {
            found = true;
            continue;
        }
        Assimp::BaseImporter* other = importer.GetImporter(i);
        // Unregistering hands the importer back to us.
        if (other != nullptr && importer.UnregisterLoader(other) == aiReturn_SUCCESS)
            delete other;
    }
    return found && importer.GetImporterCount() == 1;
}

// Triangles a scene turns into once its polygons are split and every node
// that shows a mesh has its own copy. A node is visited once even if the
// file made the hierarchy loop. Stops early
// past `limit`. Runs on a validated scene, so the mesh indices are in range.
std::size_t countTriangles(const aiScene& scene, std::size_t limit)
{
    std::vector<std::size_t> perMesh(scene.mNumMeshes, 0);
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh* mesh = scene.mMeshes[m];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            if (mesh->mFaces[f].mNumIndices >= 3)
                perMesh[m] += mesh->mFaces[f].mNumIndices - 2;
    }
    std::size_t total = 0;
    std::vector<const aiNode*> pending;
    std::set<const aiNode*> seen;
    if (scene.mRootNode != nullptr)
        pending.push_back(scene.mRootNode);
    while (!pending.empty()) {
        const aiNode* node = pending.back();
        pending.pop_back();
        if (!seen.insert(node).second)
            continue;
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            if (node->mMeshes[i] < scene.mNumMeshes)
                total += perMesh[node->mMeshes[i]];
            if (total > limit)
                return total;
        }
        for (unsigned i = 0; i < node->mNumChildren; ++i)
            if (node->mChildren[i] != nullptr)
                pending.push_back(node->mChildren[i]);
    }
    return total;
}

// Assimp's glTF reader drops triangles whose indices point past the
// vertices and says so only in its log. Such a file is broken, so we listen
// for that warning and refuse the whole model.
class DroppedFaceListener : public Assimp::LogStream {
public:
    void write(const char* message) override
    {
        if (message != nullptr && std::strstr(message, "out-of-range indices") != nullptr)
            heard = true;
    }
    bool heard = false;
};

DroppedFaceListener& droppedFaceListener()
{
    static DroppedFaceListener* const listener = [] {
        if (Assimp::DefaultLogger::isNullLogger())
            Assimp::DefaultLogger::create("", Assimp::Logger::NORMAL, 0);  // no file, no console
        auto* made = new DroppedFaceListener;
        Assimp::DefaultLogger::get()->attachStream(made, Assimp::Logger::Warn);  // the logger owns it
        return made;
    }();
    return *listener;
}

// One line of text from whatever Assimp said: no control characters, bounded.
std::string oneLine(const std::string& text, std::size_t limit = 240)
{
    std::string out;
    for (char c : text) {
        if (out.size() >= limit)
            break;
        const unsigned char u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7f) ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Whether Assimp's validation turned the file down for its animations,
// skins or morph targets rather than its meshes.
bool aboutAnimation(const char* error)
{
    for (const char* word : {"aiAnimation", "aiNodeAnim", "aiMeshAnim", "aiMeshMorphAnim", "aiBone", "aiAnimMesh"})
        if (std::strstr(error, word) != nullptr)
            return true;
    return false;
}

// Removes everything that animates from a scene read without validation,
// leaving the still model to be validated on its own. The scene's objects
// come from Assimp's inline constructors, so deleting them here matches.
void removeAnimation(aiScene& scene)
{
    for (unsigned i = 0; i < scene.mNumAnimations; ++i)
        delete scene.mAnimations[i];
    delete[] scene.mAnimations;
    scene.mAnimations = nullptr;
    scene.mNumAnimations = 0;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        aiMesh* mesh = scene.mMeshes[m];
        if (mesh == nullptr)
            continue;
        for (unsigned i = 0; i < mesh->mNumBones; ++i)
            delete mesh->mBones[i];
        delete[] mesh->mBones;
        mesh->mBones = nullptr;
        mesh->mNumBones = 0;
        for (unsigned i = 0; i < mesh->mNumAnimMeshes; ++i)
            delete mesh->mAnimMeshes[i];
        delete[] mesh->mAnimMeshes;
        mesh->mAnimMeshes = nullptr;
        mesh->mNumAnimMeshes = 0;
    }
}

// After reading (which validates the scene): polygons split into triangles,
// normals made where the file has none, points and lines dropped. The node
// hierarchy is applied by convert(), which also turns mirrored meshes.
constexpr unsigned kPostProcessing = aiProcess_Triangulate | aiProcess_GenSmoothNormals | aiProcess_SortByPType;

// Parses `bytes` as the file `name`; with `allowFiles` the files it names
// are read from the folder of `name`.
ModelResult parse(const std::string& name, Bytes bytes, ModelFormat format, bool allowFiles)
{
    if (format == ModelFormat::Unknown)
        return failure(messages::modelExtension);
    if (bytes->empty())
        return failure(messages::modelEmptyFile);
    if (bytes->size() > ModelLimits::maxFileBytes)
        return failure(messages::format(messages::modelFileTooLarge, ModelLimits::maxFileBytes));
    const std::string wrongKind = checkKind(*bytes, format);
    if (!wrongKind.empty())
        return failure(wrongKind);

    try {
        // What Assimp leaves out of a glTF, read from its JSON first: the file
        // may also be one Assimp cannot be given (it crashes on a skin
        // without inverse bind matrices), so JSON this reader cannot follow
        // does not go on to Assimp either.
        GltfAnimationFacts facts;
        const char* json = nullptr;
        std::size_t jsonSize = 0;
        if (gltfJson(*bytes, format, json, jsonSize) && !readAnimationFacts(json, jsonSize, facts))
            return failure(messages::modelUnreadableJson);
        if (facts.skinWithoutBindMatrices)
            return failure(messages::modelSkinNoBindMatrices);
        // Declared before the importer, which holds the IO system that uses it.
        ModelFolder files(folderOf(name), allowFiles);
        Assimp::Importer importer;
        if (!keepOnlyImporter(importer, format))
            return failure(messages::modelNoReader);
        auto* io = new GuardedIO(name, std::move(bytes), files);
        importer.SetIOHandler(io);  // the importer owns it from here
        importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
        importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, kSmoothingAngleDegrees);

        // Read and validate first, then count before the post-processing
        // multiplies anything out.
        DroppedFaceListener& dropped = droppedFaceListener();
        dropped.heard = false;
        const aiScene* raw = importer.ReadFile(name, aiProcess_ValidateDataStructure);
        std::string animationError;
        if (raw == nullptr && format != ModelFormat::Obj && aboutAnimation(importer.GetErrorString())) {
            // A file whose animations fail Assimp's checks is still drawn without them.
            animationError = messages::format(messages::rigInvalidAnimation, oneLine(importer.GetErrorString()));
            raw = importer.ReadFile(name, 0);
            if (raw != nullptr) {
                removeAnimation(*const_cast<aiScene*>(raw));
                raw = importer.ApplyPostProcessing(aiProcess_ValidateDataStructure);
            }
        }
        if (raw == nullptr)
            return failure(messages::format(messages::modelInvalidFile, oneLine(importer.GetErrorString())));
        io->forgetModel();
        if (dropped.heard)
            return failure(messages::modelIndexPastVertices);
        if (countTriangles(*raw, ModelLimits::maxTriangles) > ModelLimits::maxTriangles)
            return failure(messages::format(messages::modelTooManyTriangles, ModelLimits::maxTriangles));
        const aiScene* scene = importer.ApplyPostProcessing(kPostProcessing);
        if (scene == nullptr)
            return failure(messages::format(messages::modelInvalidFile, oneLine(importer.GetErrorString())));
        // An OBJ whose MTL could not be read gets stand-ins from Assimp for
        // the materials it names; those are no materials of the file's.
        const bool materialsRead = format != ModelFormat::Obj || io->sideFilesRead() > 0;
        const ImageFinder findImage = [&files](const std::string& named, std::string& path) { return files.find(named, path); };
        const std::string recorded = allowFiles ? name : std::string();
        if (scene->mNumAnimations == 0) {
            ModelResult still = convert(*scene, findImage, recorded, materialsRead);
            still.animationError = animationError;
            return still;
        }
        // Animated: every mesh's vertices kept apart, then the rig read;
        // when that fails the model is read again as a still one.
        std::vector<PlacedInstance> placed;
        ModelResult animated = convert(*scene, findImage, recorded, materialsRead, &placed);
        if (!animated.model)
            return animated;
        // Made just above and not shared yet.
        animationError = readRig(*scene, placed, &facts, const_cast<ModelData&>(*animated.model));
        if (animationError.empty())
            return animated;
        ModelResult still = convert(*scene, findImage, recorded, materialsRead);
        still.animationError = animationError;
        return still;
    } catch (const std::bad_alloc&) {
        return failure(messages::modelOutOfMemory);
    } catch (const std::exception& error) {
        return failure(messages::format(messages::modelReadError, oneLine(error.what())));
    }
}

} // namespace

} // namespace Collections3d::modelreader

namespace Collections3d {

using modelreader::failure;
using modelreader::oneLine;
using modelreader::parse;
using modelreader::readWholeFile;
using modelreader::ReadStatus;

ModelResult parseModel(const void* data, std::size_t size, ModelFormat format)
{
    const char* name = format == ModelFormat::Obj ? "model.obj" : format == ModelFormat::Gltf ? "model.gltf" : "model.glb";
    if (size > ModelLimits::maxFileBytes)
        return failure(messages::format(messages::modelFileTooLarge, ModelLimits::maxFileBytes));
    try {
        const char* begin = static_cast<const char*>(data);
        auto bytes = std::make_shared<const std::vector<char>>(begin, begin + (data ? size : 0));
        return parse(name, std::move(bytes), format, false);
    } catch (const std::bad_alloc&) {
        return failure(messages::modelOutOfMemory);
    }
}

ModelResult readModelFile(const std::string& given)
{
    // Read where the file is, so that the files it names are found beside it
    // in a data folder too; a file found nowhere fails under its own name.
    const std::string path = DataFolders::locate(given);
    const ModelFormat format = modelFormatOf(path);
    if (format == ModelFormat::Unknown)
        return failure(messages::modelExtension);
    try {
        auto bytes = std::make_shared<std::vector<char>>();
        switch (readWholeFile(path, ModelLimits::maxFileBytes, *bytes)) {
        case ReadStatus::Ok: break;
        case ReadStatus::Missing: return failure(messages::modelFileMissing);
        case ReadStatus::NotRegular: return failure(messages::modelNotRegularFile);
        case ReadStatus::TooBig:
            return failure(messages::format(messages::modelFileTooLarge, ModelLimits::maxFileBytes));
        case ReadStatus::Unreadable: return failure(messages::modelUnreadable);
        }
        return parse(path, std::move(bytes), format, true);
    } catch (const std::bad_alloc&) {
        return failure(messages::modelOutOfMemory);
    }
}

std::shared_ptr<const ModelData> loadModel(const std::string& path)
{
    // Built on first use, so loading works from any static initialiser.
    static std::map<std::string, std::shared_ptr<const ModelData>> cache;
    auto found = cache.find(path);
    if (found != cache.end())
        return found->second;
    ModelResult result = readModelFile(path);
    if (!result.model)
        messages::say(messages::modelNotLoaded, oneLine(path, 1024), result.error);
    else if (!result.animationError.empty())
        messages::say(messages::modelAnimationsNotLoaded, oneLine(path, 1024), result.animationError);
    cache.emplace(path, result.model);
    return result.model;
}

} // namespace Collections3d
