#include "canvas3d/frame_builder.h"

#include "anim/pose.h"
#include "canvas3d/view_sky.h"
#include "canvas3d/view_sprites.h"
#include "messages.h"

#include <brasslark/model.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace c3 = Collections3d;

namespace {

// Reported chain problems are remembered up to this many, so a game that
// keeps making new broken names cannot grow the set without end.
constexpr std::size_t kMostReported = 4096;
// Names up to this long are compared whole when deciding whether a broken
// link was reported already; longer ones by where they are held.
constexpr std::size_t kComparedName = 64;

c3::Color surfaceColor(const c3::Texture* surface)
{
    return surface ? surface->color : c3::Color{0.8f, 0.8f, 0.8f, 1.f};
}

// A model part's material colour tinted by the object's surface colour;
// without a surface of its own a model shows the file's colours.
c3::Color partColor(const c3::ModelPart& part, const c3::Texture* surface)
{
    const c3::Color tint = surface ? surface->color : c3::Color{};
    return {part.diffuse.r * tint.r, part.diffuse.g * tint.g, part.diffuse.b * tint.b, part.diffuse.a * tint.a};
}

// GL refuses a shininess outside 0..128.
float shininessOf(float value)
{
    return std::isfinite(value) ? std::clamp(value, 0.f, 128.f) : 30.f;
}

Material surfaceMaterial(const c3::Texture* surface)
{
    Material m;
    if (surface) {
        m.specular = surface->specular;
        m.shininess = shininessOf(surface->shininess);
        m.emissive = surface->emissive;
    }
    return m;
}

// A model part takes what its file gives when the surface asks for it.
Material partMaterial(const c3::ModelPart& part, const c3::Texture* surface, Material m)
{
    if (!surface || !surface->useFileMaterial)
        return m;
    if (part.hasSpecular)
        m.specular = part.specular;
    if (part.hasShininess)
        m.shininess = shininessOf(part.shininess);
    if (part.hasEmissive)
        m.emissive = part.emissive;
    return m;
}

bool modelPiece(const shapes::Shape& shape)
{
    return shape.kind == shapes::Kind::ModelPart || shape.kind == shapes::Kind::PosedPart;
}

// The light values GL checks, each with what it takes. A value outside is
// refused by GL with an error, every frame, and the light keeps whatever it
// had; NaN gets through GL's checks but lights nothing sensibly.
struct LightValue {
    const char* field;
    const char* range;
    float low, high;
    float also;      // one more value GL takes outside low..high (NaN: none)
    float fallback;  // for NaN: the field's default
};
constexpr LightValue kLightValues[] = {
    {"constantAttenuation", "0 or more", 0, INFINITY, NAN, 1},
    {"linearAttenuation", "0 or more", 0, INFINITY, NAN, 0},
    {"quadraticAttenuation", "0 or more", 0, INFINITY, NAN, 0},
    {"spotCutoff", "0..90 or 180", 0, 90, 180, 180},
    {"spotExponent", "0..128", 0, 128, NAN, 0},
};

// The value GL takes nearest to `value`; a value GL takes is kept as it is.
float acceptedLightValue(const LightValue& limits, float value)
{
    if (std::isnan(value))
        return limits.fallback;
    if (value == limits.also)
        return value;
    return std::clamp(value, limits.low, limits.high);
}

FrameLight frameLight(const c3::Light& light)
{
    FrameLight out;
    out.kind = light.type == 1 ? LightKind::Directional : light.type == 2 ? LightKind::Spot : LightKind::Point;
    out.position = light.position;
    out.direction = light.direction;
    out.diffuse = light.diffuse;
    out.ambient = light.ambient;
    out.specular = light.specular;
    out.constantAttenuation = light.constantAttenuation;
    out.linearAttenuation = light.linearAttenuation;
    out.quadraticAttenuation = light.quadraticAttenuation;
    out.spotCutoff = light.spotCutoff;
    out.spotExponent = light.spotExponent;
    out.castsShadows = light.castsShadows;
    out.shadowMapSize = std::clamp(light.shadowMapSize, 64, 4096);
    out.shadowBias = std::isfinite(light.shadowBias) ? std::clamp(light.shadowBias, -1.f, 1.f) : 0.002f;
    out.shadowSoftness = std::clamp(light.shadowSoftness, 0, 3);
    out.name = &light.name;
    return out;
}

FrameFog frameFog(const c3::Fog& fog)
{
    FrameFog out;
    switch (fog.mode) {
    case c3::FogMode::Linear: out.kind = FogKind::Linear; break;
    case c3::FogMode::Exponential: out.kind = FogKind::Exponential; break;
    case c3::FogMode::Exponential2: out.kind = FogKind::Exponential2; break;
    default: out.kind = FogKind::Off; break;
    }
    out.color = fog.color;
    out.start = fog.start;
    out.end = fog.end;
    // GL refuses a negative density.
    out.density = fog.density >= 0 && std::isfinite(fog.density) ? fog.density : 0.f;
    return out;
}

} // namespace

// Whether `name` is what was kept of it: a short one compared whole (it may
// be rewritten in place), a long one known by where it is held.
bool FrameBuilder::Reported::Name::is(const std::string& name) const
{
    if (size != name.size())
        return false;
    return name.size() <= kComparedName ? copy == name : held == name.data();
}

void FrameBuilder::Reported::Name::keep(const std::string& name)
{
    size = name.size();
    held = name.data();
    if (name.size() <= kComparedName)
        copy = name;
    else
        copy.clear();
}

bool viewPixels(const c3::View& view, int windowWidth, int windowHeight, PixelRect& rect)
{
    const double fractions[4] = {view.x, view.y, view.x + view.width, view.y + view.height};
    for (double f : fractions)
        if (!std::isfinite(f))
            return false;
    auto pixel = [](double fraction, int size) {
        return static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * size + 0.5));
    };
    const int left = pixel(fractions[0], windowWidth), right = pixel(fractions[2], windowWidth);
    const int top = pixel(fractions[1], windowHeight), bottom = pixel(fractions[3], windowHeight);
    if (right <= left || bottom <= top)
        return false;
    rect = {left, top, right - left, bottom - top};
    return true;
}

void FrameBuilder::build(const c3::World& world, int windowWidth, int windowHeight, bool culls, bool clipDepth,
    Frame& frame)
{
    frame.windowWidth = windowWidth;
    frame.windowHeight = windowHeight;
    frame.clearColor = {world.clearColor.x, world.clearColor.y, world.clearColor.z, 1.f};
    frame.fog = frameFog(world.fog);

    const std::vector<c3::Light>& lights = world.scene.lights;
    frame.lights.clear();
    frame.defaultLight = lights.empty();
    for (const c3::Light& light : lights)
        if (light.enabled && frame.lights.size() < 8) {
            frame.lights.push_back(frameLight(light));
            checkLight(light, frame.lights.back());
        }

    // The placements and objects first: the views cull them.
    addItems(frame, world.scene);

    // Views are filled in place, so that their memory stays from frame to
    // frame. Views into render targets come first: they are drawn first.
    std::size_t views = 0;
    targetsSeen_.clear();
    for (const c3::View& view : world.views) {
        if (!view.target)
            continue;
        const int width = targetSide(view.target->width), height = targetSide(view.target->height);
        PixelRect rect;
        if (!viewPixels(view, width, height, rect))
            continue;
        fillView(frame, views, world, view.camera, rect, culls, clipDepth);
        FrameView& v = frame.views[views++];
        // In the target's pixels, from its bottom-left corner.
        v.y = height - rect.top - rect.height;
        v.target = view.target.get();
        v.clearsDepth = false;
        v.clearsTarget = std::find(targetsSeen_.begin(), targetsSeen_.end(), v.target) == targetsSeen_.end();
        if (v.clearsTarget)
            targetsSeen_.push_back(v.target);
    }
    const std::size_t firstWindowView = views;
    bool windowViews = false;
    for (const c3::View& view : world.views)
        windowViews = windowViews || !view.target;
    if (!windowViews) {
        fillView(frame, views++, world, world.camera, {0, 0, windowWidth, windowHeight}, culls, clipDepth);
    } else {
        for (const c3::View& view : world.views) {
            PixelRect rect;
            if (!view.target && viewPixels(view, windowWidth, windowHeight, rect))
                fillView(frame, views++, world, view.camera, rect, culls, clipDepth);
        }
    }
    frame.views.resize(views);
    for (std::size_t v = firstWindowView; v < views; ++v) {
        frame.views[v].target = nullptr;
        frame.views[v].clearsTarget = false;
        frame.views[v].clearsDepth = v > firstWindowView;
    }
    addShadows(frame);

    // Posed vertices: every one for an object some view sees; for the
    // others only the vertex GL keeps as the current normal.
    for (std::size_t i = 0; i < frame.items.size(); ++i) {
        const DrawItem& item = frame.items[i];
        // A shadow is cast in the pose drawn, seen or not.
        bool seen = !frame.shadows.empty() && item.castsShadow;
        for (const FrameView& view : frame.views)
            seen = seen || view.inView[i];
        for (std::uint32_t p = 0; p < item.pieces; ++p) {
            const shapes::Shape& shape = frame.pieces[item.firstPiece + p].shape;
            if (shape.kind != shapes::Kind::PosedPart)
                continue;
            c3::AnimationPose& pose = *world.scene.objects[item.object].animation.pose;
            const std::size_t part = static_cast<std::size_t>(shape.posed - pose.parts.data());
            if (seen)
                anim::poseVertices(pose, part);
            else
                anim::poseLastVertex(pose, part);
        }
    }
}

void FrameBuilder::fillView(Frame& frame, std::size_t index, const c3::World& world, const c3::Camera& camera,
    const PixelRect& rect, bool culls, bool clipDepth)
{
    if (frame.views.size() <= index)
        frame.views.resize(index + 1);
    FrameView& view = frame.views[index];
    view.x = rect.left;
    view.y = frame.windowHeight - rect.top - rect.height;
    view.width = rect.width;
    view.height = rect.height;
    view.clearsDepth = index > 0;
    view.planes = cameraPlanes(camera.fov, camera.nearPlane, camera.farPlane, rect.width, rect.height);
    view.pitch = camera.pitch;
    view.yaw = camera.yaw;
    view.roll = camera.roll;
    view.position = camera.position;
    view.projection = projectionMatrix(view.planes);
    view.view = viewMatrix(camera.pitch, camera.yaw, camera.roll, camera.position);
    view.culls = culls;
    view.volume.set(view.projection, view.view, clipDepth);

    view.inView.assign(frame.items.size(), 1);
    if (culls)
        for (std::size_t i = 0; i < frame.items.size(); ++i) {
            const DrawItem& item = frame.items[i];
            if (!item.drawable)
                continue;
            // The box first, which is cheaper; then the mesh's own shape.
            const PlacementNode& node = frame.nodes[item.node];
            view.inView[i] = !view.volume.outside(item.center[0], item.center[1], item.center[2], item.extents[0],
                                 item.extents[1], item.extents[2])
                && !view.volume.outsideShape(node.offset, node.linear, item.box, item.radius, item.pad, item.extents);
        }
    prepareSky(view.sky, world.sky, world.fog, camera, static_cast<double>(rect.width) / rect.height);
    buildSprites(view.sprites, world.scene, camera, world.fog, culls ? &view.volume : nullptr, sortScratch_);
}

void FrameBuilder::reportBroken(const c3::Scene& scene, std::size_t object)
{
    const scene::Placements::Placed& placed = placements_.objects[object];
    const c3::Object& link = scene.objects[placed.broken];
    Reported& last = lastReport_[object];
    if (last.end == placed.end && last.broken == placed.broken && last.name.is(link.name) && last.parent.is(link.parent))
        return;
    last.end = placed.end;
    last.broken = placed.broken;
    last.name.keep(link.name);
    last.parent.keep(link.parent);
    if (reported_.size() >= kMostReported)
        return;
    // A missing parent is known by the link that names it; a circle by its
    // members, so that it is reported once whichever of them meets it.
    const bool missing = placed.end == scene::ChainEnd::Missing;
    std::string key;
    if (missing) {
        key = link.name;
        key += '\0';
        key += link.parent;
        key += 'm';
    } else {
        std::vector<const std::string*> members;
        const c3::Object* member = &link;
        do {
            members.push_back(&member->name);
            member = placements_.find(member->parent);
        } while (member != &link && member != nullptr && members.size() <= scene::kLongestCircle);
        if (member != &link) {
            // Too long to follow: every member names the same link.
            members.assign(1, &link.name);
            members.push_back(&link.parent);
        }
        std::sort(members.begin(), members.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
        for (const std::string* name : members) {
            key += *name;
            key += '\0';
        }
        key += 'c';
    }
    if (!reported_.insert(std::move(key)).second)
        return;
    messages::say(missing ? messages::parentMissing : messages::parentCircle, link.name, link.parent);
}

void FrameBuilder::checkLight(const c3::Light& light, FrameLight& out)
{
    float* const values[] = {&out.constantAttenuation, &out.linearAttenuation, &out.quadraticAttenuation,
        &out.spotCutoff, &out.spotExponent};
    // The cone's values are sent for spot lights only.
    const std::size_t checked = out.kind == LightKind::Spot ? 5 : 3;
    for (std::size_t i = 0; i < checked; ++i) {
        const float given = *values[i];
        const float accepted = acceptedLightValue(kLightValues[i], given);
        // Compared as bits, so that a NaN replaced counts as a change.
        if (std::memcmp(&given, &accepted, sizeof given) == 0)
            continue;
        *values[i] = accepted;
        if (!(lightValuesSaid_ & (1u << i))) {
            lightValuesSaid_ |= 1u << i;
            messages::say(messages::lightValueRefused, light.name, kLightValues[i].field, given, kLightValues[i].range,
                accepted);
        }
    }
}

void FrameBuilder::addItems(Frame& frame, const c3::Scene& scene)
{
    placements_.compose(scene, frame.nodes);
    frame.items.clear();
    frame.pieces.clear();
    const std::vector<c3::Object>& objects = scene.objects;
    if (lastReport_.size() != objects.size())
        lastReport_.assign(objects.size(), Reported{});
    for (std::size_t index = 0; index < objects.size(); ++index) {
        const c3::Object& object = objects[index];
        if (!object.visible)
            continue;
        const scene::Placements::Placed& placed = placements_.objects[index];
        if (placed.end != scene::ChainEnd::Root)
            reportBroken(scene, index);
        else
            lastReport_[index] = Reported{};
        if (!placed.shown || !object.drawn)
            continue;

        DrawItem item;
        item.object = static_cast<std::uint32_t>(index);
        item.node = static_cast<std::uint32_t>(placed.node);
        const c3::Texture* surface = object.texture.get();
        item.namesImage = surface && surface->hasTexture();
        item.image = item.namesImage ? &surface->path : nullptr;
        item.variant = surface ? surface->variant : 0;
        item.color = surfaceColor(surface);
        item.material = surfaceMaterial(surface);
        if (surface) {
            item.lit = surface->lit;
            item.twoSided = surface->twoSided;
            item.normalize = surface->normalize;
            item.shader = surface->shader.get();
            if (surface->renderTarget) {
                item.target = surface->renderTarget.get();
                item.namesImage = true;
                item.image = nullptr;
            }
        }
        item.castsShadow = object.castsShadow;
        item.receivesShadow = object.receivesShadow;

        scene::describeMesh(object, mesh_);
        item.drawable = mesh_.drawable;
        item.firstPiece = static_cast<std::uint32_t>(frame.pieces.size());
        for (const scene::MeshPiece& source : mesh_.pieces) {
            DrawPiece piece;
            piece.shape = source.shape;
            // A program may read texture coordinates whether or not an image is shown.
            piece.texCoords = shapes::sendsTexCoords(source.shape, item.namesImage || item.shader);
            piece.material = item.material;
            if (modelPiece(source.shape)) {
                const c3::ModelPart& part = *source.part;
                piece.color = partColor(part, surface);
                piece.material = partMaterial(part, surface, item.material);
                // The object's own image, when it has one, stands for every part's.
                piece.ownTexturing = !item.namesImage;
                piece.image = part.texturePath.empty() ? nullptr : &part.texturePath;
            } else {
                piece.color = item.color;
            }
            frame.pieces.push_back(piece);
        }
        item.pieces = static_cast<std::uint32_t>(frame.pieces.size()) - item.firstPiece;
        if (item.drawable) {
            const PlacementNode& node = frame.nodes[item.node];
            placedBounds(node, mesh_.box, mesh_.radius, item.center, item.extents);
            item.box = mesh_.box;
            item.radius = mesh_.radius;
            item.pad = placementPad(node, mesh_.box, mesh_.radius);
        }
        frame.items.push_back(item);
    }
}

int targetSide(int pixels)
{
    return std::clamp(pixels, 1, 4096);
}

void FrameBuilder::addShadows(Frame& frame)
{
    frame.shadows.clear();
    std::size_t asked = 0;
    for (const FrameLight& light : frame.lights)
        asked += light.castsShadows ? 1 : 0;
    if (asked == 0)
        return;
    // One sphere round every object that casts or receives: each map covers it.
    double low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const DrawItem& item : frame.items) {
        if (!item.drawable || (!item.castsShadow && !item.receivesShadow))
            continue;
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], item.center[a] - item.extents[a]);
            high[a] = std::max(high[a], item.center[a] + item.extents[a]);
        }
    }
    if (!(low[0] <= high[0]))
        return;
    const v3f center{static_cast<float>((low[0] + high[0]) / 2), static_cast<float>((low[1] + high[1]) / 2),
        static_cast<float>((low[2] + high[2]) / 2)};
    const double dx = high[0] - low[0], dy = high[1] - low[1], dz = high[2] - low[2];
    const float radius = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz) / 2);
    if (!std::isfinite(radius) || !std::isfinite(lengthSquared(center)))
        return;
    std::size_t casting = 0;
    for (std::uint32_t i = 0; i < frame.lights.size(); ++i) {
        const FrameLight& light = frame.lights[i];
        if (!light.castsShadows)
            continue;
        if (light.kind == LightKind::Point) {
            if (pointShadowSaid_.insert(*light.name).second && pointShadowSaid_.size() < kMostReported)
                messages::say(messages::shadowLightKind, *light.name);
            continue;
        }
        if (casting == kMostShadows) {
            messages::sayOnce(messages::shadowLightsCapped, asked, kMostShadows);
            break;
        }
        ++casting;
        FrameShadow shadow;
        shadow.light = i;
        shadow.size = light.shadowMapSize;
        shadow.bias = light.shadowBias;
        shadow.softness = light.shadowSoftness;
        shadow.view = light.kind == LightKind::Spot
            ? spotShadowView(light.position, light.direction, light.spotCutoff, center, radius)
            : directionalShadowView(light.direction, center, radius);
        frame.shadows.push_back(shadow);
    }
}
