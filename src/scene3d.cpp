/*
 * Sets surface colours and images, marks meshes with their kind, and adds, finds and clears a
 * scene's objects by changing the stored state in place.
 */
#include <brasslark/scene3d.h>

#include <iostream>

namespace Collections3d {

void Texture::setColor(int preset)
{
    // An image set earlier is dropped here, just as setTexture turns the colour back to white, so
    // the later of the two calls decides the look.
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

void Scene::add(Object object)
{
    objects.push_back(std::move(object));
}

Object& Scene::getObject(std::string name)
{
    // The search runs in insertion order, so of two objects with one name the earlier is returned.
    for (Object& object : objects)
        if (object.name == name)
            return object;
    // Shared by every scene; writes to it are kept but never drawn.
    static Object invalidObject;
    std::cout << "err Obj " << name << " not found\n";
    return invalidObject;
}

void Scene::clearAll()
{
    objects.clear();
    lights.clear();
}

} // namespace Collections3d
