/*
 * Restyles GUI objects looked up by name in the shared Engine::c2d.gui collection, one function
 * nudging and brightening them a little per call, the other marking one as selected.
 */
#include <brasslark/menu.h>

#include <brasslark/engine.h>

void fadeLeftOnePitch(std::vector<std::string> names, Engine& /*engine*/)
{
    for (const std::string& name : names) {
        Collections2d::Object& object = Engine::c2d.gui.get(name);
        object.transform.position.x += 0.001f;
        object.texture.color.r += 0.01f;
        object.texture.color.g += 0.01f;
        // Alpha is left alone; 100 calls add about 1 to each colour channel.
        object.texture.color.b += 0.01f;
    }
}

void changeSelectedOption(std::vector<std::string> names, int index, Engine& /*engine*/)
{
    // Resetting every name first clears the previous selection without having to remember it.
    for (const std::string& name : names)
        Engine::c2d.gui.get(name).texture.color = {1.f, 1.f, 1.f, 1.f};
    // An index outside the list selects nothing.
    if (index >= 0 && static_cast<std::size_t>(index) < names.size())
        Engine::c2d.gui.get(names[static_cast<std::size_t>(index)]).texture.color = {0.3f, 0.3f, 1.f, 1.f};
}
