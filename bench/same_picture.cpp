// Compares two screenshots of the same scene from two programs, pixel for
// pixel, leaving out the top-left corner where the FPS counter differs.
//   same_picture A.png B.png
// Prints how many pixels differ and the first few; exits 0 when none do.
#include <SFML/Graphics/Image.hpp>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: same_picture A.png B.png\n");
        return 2;
    }
    sf::Image a, b;
    if (!a.loadFromFile(argv[1]) || !b.loadFromFile(argv[2]))
        return 2;
    if (a.getSize() != b.getSize()) {
        std::printf("sizes differ\n");
        return 1;
    }
    // The FPS text: 18-pixel characters from the top-left corner.
    const unsigned cornerWidth = 130, cornerHeight = 30;
    long differing = 0;
    for (unsigned y = 0; y < a.getSize().y; ++y)
        for (unsigned x = 0; x < a.getSize().x; ++x) {
            if (x < cornerWidth && y < cornerHeight)
                continue;
            if (a.getPixel(x, y) != b.getPixel(x, y) && ++differing <= 5)
                std::printf("differs at (%u, %u)\n", x, y);
        }
    std::printf("%ld pixels differ outside the FPS corner\n", differing);
    return differing == 0 ? 0 : 1;
}
