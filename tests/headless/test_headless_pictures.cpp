// Headless frames against window frames: the same scene drawn in a window
// under the X server of DISPLAY and headless with no X server at all, each
// by its own process, must give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the painter on `scene` with the environment `prefix` gives; its RGBA bytes.
std::vector<unsigned char> paint(const std::string& scene, const std::string& prefix, const std::string& out)
{
    std::remove(out.c_str());
    const std::string command = prefix + " " + SCENE_PAINTER + " " + scene + " " + out + " > " + out + ".log 2>&1";
    const int status = std::system(command.c_str());
    const std::vector<unsigned char> log = readAll(out + ".log");
    EXPECT_EQ(status, 0) << command << "\n" << std::string(log.begin(), log.end());
    return readAll(out);
}

struct Scene {
    const char* name;
    unsigned width;
    unsigned height;
    std::size_t colours;   // at least this many colours show, or the scene drew too little
};

void PrintTo(const Scene& scene, std::ostream* out)
{
    *out << scene.name;
}

class HeadlessPictures : public testing::TestWithParam<Scene> {};

TEST_P(HeadlessPictures, SameBytesAsAWindow)
{
    const std::string scene = GetParam().name;
    const unsigned width = GetParam().width;
    const std::string base = testing::TempDir() + "headless_" + scene;
    const std::vector<unsigned char> window = paint(scene, "env BRASSLARK_HEADLESS=0", base + "_window.rgba");
    const std::vector<unsigned char> headless = paint(scene, "env -u DISPLAY BRASSLARK_HEADLESS=1", base + "_headless.rgba");
    ASSERT_EQ(window.size(), std::size_t{width} * GetParam().height * 4u);
    ASSERT_EQ(headless.size(), window.size());
    // A scene that drew nothing would compare equal too.
    std::set<unsigned> colours;
    for (std::size_t i = 0; i + 3 < window.size(); i += 4)
        colours.insert(window[i] << 16 | window[i + 1] << 8 | window[i + 2]);
    EXPECT_GE(colours.size(), GetParam().colours) << "the scene shows too little to compare";
    std::size_t differing = 0;
    int largest = 0;
    std::size_t first = window.size();
    for (std::size_t i = 0; i < window.size(); ++i)
        if (window[i] != headless[i]) {
            ++differing;
            largest = std::max(largest, std::abs(window[i] - headless[i]));
            first = std::min(first, i);
        }
    EXPECT_EQ(differing, 0u) << "largest difference " << largest << ", first at pixel (" << (first / 4) % width << ", "
                             << (first / 4) / width << ")";
}

// Lit and textured objects in fog; particles and a model; texts in two fonts
// (turned, aligned, many lines, past a glyph page's size), circles, images
// and the FPS counter; the intro video over a scene.
INSTANTIATE_TEST_SUITE_P(Scenes, HeadlessPictures,
    testing::Values(Scene{"lit", 320, 240, 20}, Scene{"particles", 320, 240, 20}, Scene{"flat", 320, 240, 20},
        Scene{"video", 700, 400, 4}),
    [](const testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

} // namespace
