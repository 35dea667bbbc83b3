/*
 * Reduces the simulation state to 64-bit numbers: the camera, each 3D object, each emitter and
 * each 2D object is fed field by field into a Hasher of its own, and the finished values are
 * chained into one total. eachEntry fixes the order and hands each name and hash to a callback, so
 * digest() can keep them while total() only folds them. Both must feed the outer hash the same
 * words in the same order, or their totals stop agreeing. Adding, dropping or reordering a field
 * changes the hashes, so values stored before such a change no longer compare.
 */
#include "engine/state_checksum.h"

#include <brasslark/physics.h>


namespace state_checksum {

void Hasher::number(double d)
{
    std::uint64_t b;
    // Copies the bits instead of converting the value, so 0.0 and -0.0 count as different states
    // though they compare equal.
    std::memcpy(&b, &d, sizeof b);
    wide(b);
}

void Hasher::text(const std::string& s)
{
    // The length goes first so that strings fed in a row cannot run together: "ab" then "c"
    // differs from "a" then "bc". An empty string still adds this one word, 0.
    word(static_cast<std::uint32_t>(s.size()));
    // Little-endian words whatever the machine.
    for (std::size_t i = 0; i < s.size(); i += 8) {
        std::uint64_t w = 0;
        // The first byte lands lowest and missing bytes stay 0, so "AB" becomes 0x4241. Without
        // the cast to unsigned char, a byte above 127 could sign-extend over its neighbours.
        for (std::size_t k = 0; k < 8 && i + k < s.size(); ++k)
            w |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i + k])) << (8 * k);
        wide(w);
    }
}

// Mixes a copy of the running state, so asking for the value leaves the hasher ready for more
// words.
std::uint64_t Hasher::value() const
{
    // splitmix64's finish.
    std::uint64_t z = h_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

namespace {

void colour(Hasher& h, const Collections3d::Color& c)
{
    h.pair(c.r, c.g);
    h.pair(c.b, c.a);
}

std::uint64_t cameraHash(const Collections3d::Camera& camera)
{
    Hasher h;
    h.vec(camera.position);
    h.pair(camera.pitch, camera.yaw);
    h.pair(camera.roll, camera.fov);
    h.pair(camera.nearPlane, camera.farPlane);
    return h.value();
}

void playback(Hasher& h, const Collections3d::AnimationPlayback& p)
{
    h.word(static_cast<std::uint32_t>(p.index));
    h.text(p.name);
    h.number(p.time);
    // The speed's bits fill the low half and the loop setting starts at bit 32, clear of them.
    h.wide(static_cast<std::uint64_t>(Hasher::bits(p.speed)) | static_cast<std::uint64_t>(p.loop) << 32);
}

std::uint64_t objectHash(const Collections3d::Object& object)
{
    Hasher h;
    h.text(object.name);
    const Collections3d::Transform& t = object.transform;
    h.pair(t.position.x, t.position.y);
    h.pair(t.position.z, t.scale.x);
    h.pair(t.scale.y, t.scale.z);
    h.pair(t.rotation.x, t.rotation.y);
    h.number(t.rotation.z);
    // One bit per fact: visible with a texture and nothing else is 1 + 4 = 5. Pointers count only
    // as present or absent, because addresses vary from run to run. The texture and body bits also
    // record which optional words follow.
    h.word(static_cast<std::uint32_t>(object.visible) | static_cast<std::uint32_t>(object.drawn) << 1
        | static_cast<std::uint32_t>(object.texture != nullptr) << 2 | static_cast<std::uint32_t>(object.body != nullptr) << 3
        | static_cast<std::uint32_t>(object.animation.paused) << 4);
    if (object.texture)
        colour(h, object.texture->color);
    const Collections3d::AnimationPlayer& player = object.animation;
    playback(h, player.current);
    playback(h, player.previous);
    h.pair(player.fadeSeconds, player.fadeElapsed);
    if (object.body) {
        h.vec(object.body->velocity);
        h.vec(object.body->angularVelocity);
        h.flag(object.body->asleep);
    }
    return h.value();
}

std::uint64_t emitterHash(const Collections3d::Emitter& e)
{
    Hasher h;
    h.text(e.name);
    h.vec(e.position);
    h.flag(e.emitting);
    h.flag(e.visible);
    h.word(e.seed);
    h.number(e.pending);
    h.wide(e.particles.size());
    for (const Collections3d::Particle& p : e.particles) {
        h.pair(p.position.x, p.position.y);
        h.pair(p.position.z, p.velocity.x);
        h.pair(p.velocity.y, p.velocity.z);
        h.pair(p.age, p.life);
    }
    return h.value();
}

std::uint64_t guiHash(const Collections2d::Object& object)
{
    Hasher h;
    h.text(object.name);
    h.vec(object.transform.position);
    h.vec(object.transform.rotation);
    h.word(static_cast<std::uint32_t>(object.transform.align));
    colour(h, object.texture.color);
    h.flag(object.visible);
    // A tag goes in ahead of the fields, so meshes of different kinds with equal numbers still
    // feed different words. A null mesh, or one of another kind, fails all three casts and adds
    // nothing.
    if (const auto* text = dynamic_cast<const Collections2d::Text*>(object.mesh.get())) {
        h.word(1);
        h.text(text->text);
        h.word(static_cast<std::uint32_t>(text->characterSize));
    } else if (const auto* circle = dynamic_cast<const Collections2d::Circle*>(object.mesh.get())) {
        h.word(2);
        h.number(circle->radius);
    } else if (const auto* image = dynamic_cast<const Collections2d::Image*>(object.mesh.get())) {
        h.word(3);
        h.number(image->width);
        h.number(image->height);
        h.number(image->alpha);
    }
    return h.value();
}

// Calls `take(name, hash)` for every entry in order.
template <typename Take>
void eachEntry(const Collections3d::World& world, const Collections2d::Gui& gui, Take take)
{
    take(std::string("camera"), cameraHash(world.camera));
    for (const Collections3d::Object& object : world.scene.objects)
        take(object.name, objectHash(object));
    for (const Collections3d::Emitter& emitter : world.scene.emitters)
        take(emitter.name, emitterHash(emitter));
    for (const Collections2d::Object& object : gui.objects)
        take(object.name, guiHash(object));
}

} // namespace

std::uint64_t totalOf(const std::vector<Entry>& entries)
{
    // Only the hashes are chained here, not the names. The count goes last because total() knows
    // it only when its walk is over; with no entries, a single 0 is hashed.
    Hasher h;
    for (const Entry& entry : entries)
        h.wide(entry.hash);
    h.wide(entries.size());
    return h.value();
}

Digest digest(const Collections3d::World& world, const Collections2d::Gui& gui)
{
    Digest d;
    eachEntry(world, gui, [&](const std::string& name, std::uint64_t hash) { d.entries.push_back({name, hash}); });
    d.total = totalOf(d.entries);
    return d;
}

std::uint64_t total(const Collections3d::World& world, const Collections2d::Gui& gui)
{
    Hasher h;
    std::size_t count = 0;
    eachEntry(world, gui, [&](const std::string&, std::uint64_t hash) {
        h.wide(hash);
        ++count;
    });
    h.wide(count);
    return h.value();
}

} // namespace state_checksum
