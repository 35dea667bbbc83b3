// The scene's animated objects: moving every player on by a step, and
// where a joint of one of them is in the world.
#include <brasslark/model.h>
#include <brasslark/scene3d.h>

#include "anim/pose.h"

namespace Collections3d {

void Scene::advanceAnimations(float seconds)
{
    for (Object& object : objects) {
        if (!object.animation.posed())
            continue;
        const auto* model = dynamic_cast<const Model*>(object.mesh.get());
        if (model == nullptr)
            continue;
        if (const std::shared_ptr<const ModelData> data = model->data())
            object.animation.advance(seconds, *data);
    }
}

bool Scene::jointMatrix(const std::string& name, const std::string& joint, Mat4& placement) const
{
    const Object* object = find(name);
    if (object == nullptr)
        return false;
    const auto* model = dynamic_cast<const Model*>(object->mesh.get());
    if (model == nullptr)
        return false;
    const std::shared_ptr<const ModelData> data = model->data();
    if (!data || !data->rig)
        return false;
    const int node = data->rig->findNode(joint);
    if (node < 0)
        return false;
    const AnimationPose& pose = anim::placeNodes(object->animation, *data);
    placement = worldMatrix(*object) * pose.globals[static_cast<std::size_t>(node)];
    return true;
}

} // namespace Collections3d
