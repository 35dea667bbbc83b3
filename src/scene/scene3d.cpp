#include <brasslark/scene3d.h>

#include "messages.h"
#include "scene/placements.h"
#include "scene/scene_index.h"

#include <algorithm>
#include <cmath>

namespace Collections3d {

Transform Transform::fromMatrix(const Mat4& m)
{
    // matrix() is T * S * Rx * Ry * Rz: row i of the linear part is the
    // rotation's row i times scale i.
    Transform t;
    t.position = m.translationPart();
    v3f rows[3];
    float scales[3];
    for (int i = 0; i < 3; ++i) {
        rows[i] = {m.at(i, 0), m.at(i, 1), m.at(i, 2)};
        scales[i] = length(rows[i]);
    }
    const float det = dot(rows[0], cross(rows[1], rows[2]));
    if (det < 0)
        scales[0] = -scales[0];
    int flat = 0;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(scales[i]) > 1e-30f)
            rows[i] = rows[i] / scales[i];
        else
            ++flat;
    }
    t.scale = {scales[0], scales[1], scales[2]};
    if (flat > 1 || !std::isfinite(det))
        return t;
    // A flattened axis takes the direction the other two leave.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(scales[i]) > 1e-30f))
            rows[i] = normalize(cross(rows[(i + 1) % 3], rows[(i + 2) % 3]));
    constexpr float kDegrees = static_cast<float>(degrees(1.0));
    static_assert(kDegrees == 57.29577951308232f);
    const float sy = std::max(-1.f, std::min(1.f, rows[0].z));
    const float y = std::asin(sy);
    float x, z;
    if (std::cos(y) > 1e-5f) {
        x = std::atan2(-rows[1].z, rows[2].z);
        z = std::atan2(-rows[0].y, rows[0].x);
    } else {
        // Gimbal lock: x and z turn about the same axis; z takes none of it.
        x = std::atan2(rows[2].y, rows[1].y);
        z = 0;
    }
    t.rotation = {x * kDegrees, y * kDegrees, z * kDegrees};
    return t;
}

void Texture::setColor(int preset)
{
    path.clear();
    switch (preset) {
    case 0: color = {0.8f, 0.8f, 0.9f, 1.f}; break;
    case 1: color = {0.2f, 0.2f, 0.2f, 1.f}; break;
    case 2: color = {1.f, 0.f, 0.f, 1.f}; break;
    case 3: color = {0.f, 0.f, 1.f, 1.f}; break;
    case 4: color = {0.f, 1.f, 0.f, 1.f}; break;
    case 5: color = {0.2f, 0.6f, 1.f, 0.5f}; break;
    default: color = {1.f, 1.f, 1.f, 1.f}; break;
    }
}

void Texture::setTexture(const std::string& imagePath, int imageVariant)
{
    path = imagePath;
    variant = imageVariant;
    color = {1.f, 1.f, 1.f, 1.f};
}

Mesh* Cube::getMesh()
{
    kind = 6;
    return this;
}

Mesh* Sphere::getMesh()
{
    kind = 3;
    return this;
}

Mesh* Plane::getMesh()
{
    kind = 8;
    return this;
}

Mesh* Cylinder::getMesh()
{
    kind = 9;
    return this;
}

Mesh* Cone::getMesh()
{
    kind = 10;
    return this;
}

void Scene::add(Object object)
{
    objects.push_back(std::move(object));
}

Object& Scene::getObject(std::string name)
{
    for (Object& object : objects)
        if (object.name == name)
            return object;
    // Shared by every scene; writes to it are kept but never drawn.
    static Object invalidObject;
    messages::say(messages::objectNotFound, name);
    return invalidObject;
}

void Scene::clearAll()
{
    objects.clear();
    lights.clear();
    billboards.clear();
    emitters.clear();
    joints.clear();
    physics.reset();
}

void Scene::stepEmitters(float seconds)
{
    for (Emitter& emitter : emitters)
        emitter.step(seconds);
}

} // namespace Collections3d

namespace Collections3d {

bool Scene::remove(const std::string& name)
{
    for (auto it = objects.begin(); it != objects.end(); ++it)
        if (it->name == name) {
            const std::size_t at = static_cast<std::size_t>(it - objects.begin());
            objects.erase(it);
            // The index drops the object's entry too, rather than finding
            // every object after it moved and placing them all again.
            index.get().forget(at);
            return true;
        }
    return false;
}

std::size_t Scene::removeIf(const std::function<bool(const Object&)>& predicate)
{
    const std::size_t before = objects.size();
    objects.erase(std::remove_if(objects.begin(), objects.end(), [&](const Object& o) { return predicate(o); }),
        objects.end());
    const std::size_t gone = before - objects.size();
    // Many objects moved at once: the index is made again at the next query.
    if (gone > 0)
        index = QueryIndex(index);
    return gone;
}

const Object* Scene::find(const std::string& name) const
{
    for (const Object& object : objects)
        if (object.name == name)
            return &object;
    return nullptr;
}

Object* Scene::find(const std::string& name)
{
    return const_cast<Object*>(static_cast<const Scene*>(this)->find(name));
}

const Emitter* Scene::findEmitter(const std::string& name) const
{
    for (const Emitter& emitter : emitters)
        if (emitter.name == name)
            return &emitter;
    return nullptr;
}

Emitter* Scene::findEmitter(const std::string& name)
{
    return const_cast<Emitter*>(static_cast<const Scene*>(this)->findEmitter(name));
}

Mat4 Scene::worldMatrix(const Object& object) const
{
    return scene::worldPlacement(*this, object);
}

v3f Scene::worldPosition(const std::string& name) const
{
    const Object* object = find(name);
    if (object == nullptr) {
        messages::say(messages::objectNotFound, name);
        return {};
    }
    return worldMatrix(*object).translationPart();
}

} // namespace Collections3d
