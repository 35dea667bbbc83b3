// Comparing a frame with its golden, pixel by pixel.
#include <brasslark/testing.h>

#include "messages.h"

#include <algorithm>
#include <cstdlib>

namespace Testing {

namespace {

// On the difference image: pixels over the tolerance, pixels that differ
// within it, and how much of the frame's own brightness is kept around them.
const sf::Color kOverTolerance(255, 0, 0);
const sf::Color kWithinTolerance(160, 160, 0);
constexpr int kDimmedTo = 4;  // a quarter

sf::Color dimmed(sf::Color c)
{
    return sf::Color(static_cast<sf::Uint8>(c.r / kDimmedTo), static_cast<sf::Uint8>(c.g / kDimmedTo),
        static_cast<sf::Uint8>(c.b / kDimmedTo));
}

int channelDifference(sf::Color a, sf::Color b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

} // namespace

FrameComparison compareFrames(const sf::Image& actual, const sf::Image& expected, FrameTolerance tolerance)
{
    FrameComparison result;
    const sf::Vector2u size = actual.getSize();
    const sf::Vector2u goldenSize = expected.getSize();
    if (size != goldenSize) {
        result.why = messages::format(messages::framesSizesDiffer, size.x, size.y, goldenSize.x, goldenSize.y);
        return result;
    }
    result.difference.create(size.x, size.y);
    for (unsigned y = 0; y < size.y; ++y) {
        for (unsigned x = 0; x < size.x; ++x) {
            const sf::Color a = actual.getPixel(x, y);
            const int d = channelDifference(a, expected.getPixel(x, y));
            result.largest = std::max(result.largest, d);
            sf::Color shown = dimmed(a);
            if (d > tolerance.channel) {
                ++result.differing;
                shown = kOverTolerance;
            } else if (d > 0) {
                shown = kWithinTolerance;
            }
            result.difference.setPixel(x, y, shown);
        }
    }
    result.matches = result.differing <= tolerance.pixels;
    if (!result.matches)
        result.why = messages::format(messages::framesPixelsDiffer, result.differing, tolerance.channel,
            tolerance.pixels, result.largest);
    return result;
}

} // namespace Testing
