// Headless frames against window frames: the same scene drawn in a window
// under the X server of DISPLAY and headless with no X server at all, each
// by its own process, must give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
    EXPECT_EQ(status, 0) << command << "\n" << std::string(readAll(out + ".log").begin(), readAll(out + ".log").end());
    return readAll(out);
}

class HeadlessPictures : public testing::TestWithParam<const char*> {};

TEST_P(HeadlessPictures, SameBytesAsAWindow)
{
    const std::string scene = GetParam();
    const std::string base = testing::TempDir() + "headless_" + scene;
    const std::vector<unsigned char> window = paint(scene, "env BRASSLARK_HEADLESS=0", base + "_window.rgba");
    const std::vector<unsigned char> headless = paint(scene, "env -u DISPLAY BRASSLARK_HEADLESS=1", base + "_headless.rgba");
    ASSERT_EQ(window.size(), 320u * 240u * 4u);
    ASSERT_EQ(headless.size(), window.size());
    // A scene that drew nothing would compare equal too.
    std::set<unsigned> colours;
    for (std::size_t i = 0; i + 3 < window.size(); i += 4)
        colours.insert(window[i] << 16 | window[i + 1] << 8 | window[i + 2]);
    EXPECT_GT(colours.size(), 20u) << "the scene shows too little to compare";
    std::size_t differing = 0;
    int largest = 0;
    std::size_t first = window.size();
    for (std::size_t i = 0; i < window.size(); ++i)
        if (window[i] != headless[i]) {
            ++differing;
            largest = std::max(largest, std::abs(window[i] - headless[i]));
            first = std::min(first, i);
        }
    EXPECT_EQ(differing, 0u) << "largest difference " << largest << ", first at pixel (" << (first / 4) % 320 << ", "
                             << (first / 4) / 320 << ")";
}

INSTANTIATE_TEST_SUITE_P(Scenes, HeadlessPictures, testing::Values("lit", "particles", "flat"));

} // namespace
