// The 3D records' names beside their numbers: mesh kinds, light types and
// colour presets as enums that say what the numbers say, and Material, the
// surface under its newer name.
#include "canvas3d/frame_builder.h"

#include <brasslark/model.h>
#include <brasslark/scene3d.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

namespace c3 = Collections3d;

namespace {

// Reaches a mesh of each shape through the base pointer and compares the kind field, meshKind()
// and getMesh()->kind, so a shape whose three answers drift apart fails here under its own name.
TEST(MeshKind, NamesTheNumberEachMeshReports)
{
    struct Case {
        const char* what;
        std::shared_ptr<c3::Mesh> mesh;
        c3::MeshKind kind;
    };
    const Case cases[] = {
        {"sphere", std::make_shared<c3::Sphere>(), c3::MeshKind::Sphere},
        {"cube", std::make_shared<c3::Cube>(), c3::MeshKind::Cube},
        {"model", std::make_shared<c3::Model>(), c3::MeshKind::Model},
        {"plane", std::make_shared<c3::Plane>(), c3::MeshKind::Plane},
        {"cylinder", std::make_shared<c3::Cylinder>(), c3::MeshKind::Cylinder},
        {"cone", std::make_shared<c3::Cone>(), c3::MeshKind::Cone},
        {"arrays", std::make_shared<c3::ArrayMesh>(), c3::MeshKind::Arrays},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This check and the next must stay ahead of meshKind(): that call writes the field, and
        // afterwards the 0 that stands for Unknown could no longer be seen.
        EXPECT_EQ(c.mesh->kind, 0) << "nothing before getMesh()";
        EXPECT_EQ(static_cast<c3::MeshKind>(c.mesh->kind), c3::MeshKind::Unknown);
        EXPECT_EQ(c.mesh->meshKind(), c.kind);
        EXPECT_EQ(c.mesh->kind, c.mesh->getMesh()->kind) << "and sets the number as getMesh() does";
        EXPECT_EQ(c.mesh->kind, static_cast<int>(c.kind));
    }
}

// Runs one light type through two readers, lightType() and the frame builder, and expects the same
// kind from both.
TEST(LightType, NamesTheKindTheFrameLightsWith)
{
    struct Case {
        int type;
        c3::LightType named;
        LightKind drawn;
    };
    // The last two rows are numbers without a name of their own: 3 and -1 lie past either end of 0
    // to 2, and both readers must fall back to Point.
    const Case cases[] = {
        {0, c3::LightType::Point, LightKind::Point},
        {1, c3::LightType::Directional, LightKind::Directional},
        {2, c3::LightType::Spot, LightKind::Spot},
        {3, c3::LightType::Point, LightKind::Point},
        {-1, c3::LightType::Point, LightKind::Point},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        c3::World world;
        c3::Light light;
        light.type = c.type;
        world.scene.lights.push_back(light);
        FrameBuilder builder;
        Frame frame;
        builder.build(world, 80, 60, false, true, frame);
        ASSERT_EQ(frame.lights.size(), 1u);
        EXPECT_EQ(frame.lights[0].kind, c.drawn);
        EXPECT_EQ(light.lightType(), c.named);

        // Set by name, the number is the one the frame reads.
        c3::Light byName;
        // In the rows for 3 and -1 the name is Point, so byName carries the number setType() gives
        // Point and not the odd one the row began with.
        byName.setType(c.named);
        EXPECT_EQ(byName.lightType(), c.named);
        world.scene.lights = {byName};
        builder.build(world, 80, 60, false, true, frame);
        EXPECT_EQ(frame.lights[0].kind, c.drawn);
    }
}

TEST(ColorPreset, GivesWhatItsNumberGives)
{
    // The order is the test: a preset's index here is the number it must match, so index 2 is Red
    // and index 5 is SkyBlue.
    const c3::ColorPreset presets[] = {c3::ColorPreset::PaleBlueGrey, c3::ColorPreset::DarkGrey, c3::ColorPreset::Red,
        c3::ColorPreset::Blue, c3::ColorPreset::Green, c3::ColorPreset::SkyBlue, c3::ColorPreset::White};
    for (int number = 0; number < 7; ++number) {
        SCOPED_TRACE(number);
        c3::Texture byNumber, byName;
        // Both surfaces start with an image, otherwise the hasTexture() check below would pass
        // without setColor() having cleared anything.
        byNumber.setImage("assets/check_uv_map.png");
        byName.setImage("assets/check_uv_map.png");
        byNumber.setColor(number);
        byName.setColor(presets[number]);
        EXPECT_EQ(byName.color.r, byNumber.color.r);
        EXPECT_EQ(byName.color.g, byNumber.color.g);
        EXPECT_EQ(byName.color.b, byNumber.color.b);
        EXPECT_EQ(byName.color.a, byNumber.color.a);
        EXPECT_FALSE(byName.hasTexture()) << "the image is cleared either way";
    }
    // The loop compares the two overloads with each other and would pass if both were wrong alike;
    // these few channels are pinned to fixed values.
    c3::Texture red;
    red.setColor(c3::ColorPreset::Red);
    EXPECT_EQ(red.color.r, 1.f);
    EXPECT_EQ(red.color.g, 0.f);
    c3::Texture translucent;
    translucent.setColor(c3::ColorPreset::SkyBlue);
    EXPECT_EQ(translucent.color.a, 0.5f);
}

TEST(Material, IsTheSurfaceAndSetsAnImageWithoutACacheKey)
{
    static_assert(std::is_same_v<c3::Material, c3::Texture>);
    c3::Object object;
    object.texture = std::make_shared<c3::Material>();
    // The variant and the colour start away from the values expected below, so the checks can tell
    // that setImage() reset them to 0 and to opaque white.
    object.texture->variant = 3;
    object.texture->color = {0.5f, 0.5f, 0.5f, 0.5f};
    object.texture->setImage("assets/check_uv_map.png");
    EXPECT_EQ(object.texture->path, "assets/check_uv_map.png");
    EXPECT_EQ(object.texture->variant, 0);
    EXPECT_EQ(object.texture->color.r, 1.f) << "white, as setTexture() leaves it";
    EXPECT_EQ(object.texture->color.a, 1.f);
}

} // namespace
