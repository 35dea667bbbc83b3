// Draws the game's images: a labelled checker for texture mapping and two
// plain title cards for the intro. Run through scripts/make-assets from the
// repository root; the results are committed under assets/.
#include <SFML/Graphics/Image.hpp>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// 5 x 7 pixel glyphs, one string per row, '#' set.
struct Glyph {
    // The character findGlyph compares with; the match is exact, so a lowercase letter does not
    // find its capital.
    char c;
    const char* rows[7];
};

// drawText reads five characters from each of the seven rows, so a row must not be shorter than
// that. Only the characters listed can be drawn: a new card word may need new glyphs first, 'I' or
// 'R' for instance.
const Glyph kGlyphs[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {' ', {"     ", "     ", "     ", "     ", "     ", "     ", "     "}},
};

// Scans the table from the front and hands out a pointer into it, which stays valid for the whole
// run; null means the table has no such character.
const Glyph* findGlyph(char c)
{
    for (const Glyph& glyph : kGlyphs)
        if (glyph.c == c)
            return &glyph;
    return nullptr;
}

// Tests each pixel against the image's bounds, so a rectangle may hang over an edge, as checker's
// outer grid lines do. Pixels are replaced, not blended: a colour's alpha goes into the image as
// given.
void fillRect(sf::Image& image, int x0, int y0, int w, int h, sf::Color color)
{
    const sf::Vector2u size = image.getSize();
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (x >= 0 && y >= 0 && x < static_cast<int>(size.x) && y < static_cast<int>(size.y))
                image.setPixel(static_cast<unsigned>(x), static_cast<unsigned>(y), color);
}

// Width in pixels of `text` drawn at `scale` (one blank column between glyphs).
int textWidth(const std::string& text, int scale)
{
    // A glyph takes 5 columns plus 1 blank, and the blank after the last one is dropped: "SFML" at
    // scale 24 is (4 * 6 - 1) * 24 = 552 pixels.
    return text.empty() ? 0 : (static_cast<int>(text.size()) * 6 - 1) * scale;
}

void drawText(sf::Image& image, const std::string& text, int x, int y, int scale, sf::Color color)
{
    for (char c : text) {
        if (const Glyph* glyph = findGlyph(c))
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (glyph->rows[row][col] == '#')
                        fillRect(image, x + col * scale, y + row * scale, scale, scale, color);
        // Advances even when no glyph was found, so an unknown character leaves a gap and the text
        // keeps the width textWidth gives.
        x += 6 * scale;
    }
}

sf::Color mix(sf::Color a, sf::Color b, float t)
{
    // The operands are promoted to int before the subtraction, so a fall from p to q gives a
    // negative step and not a wrapped one. The result is cut to a whole number: 60 towards 255 at
    // 0.55 is 167.25, stored as 167.
    auto channel = [t](sf::Uint8 p, sf::Uint8 q) { return static_cast<sf::Uint8>(p + (q - p) * t); };
    return sf::Color(channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a));
}

// 1024 x 1024, 8 x 8 cells of 128 pixels. Columns A..H left to right, rows
// 1..8 top to bottom, each column its own hue, so a flipped or rotated
// mapping is plain to see.
sf::Image checker()
{
    const sf::Color hues[8] = {{220, 60, 60}, {230, 140, 40}, {220, 200, 40}, {90, 190, 60},
        {40, 170, 170}, {50, 110, 220}, {130, 70, 210}, {210, 70, 170}};
    sf::Image image;
    image.create(1024, 1024, sf::Color::Black);
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            const bool light = (row + col) % 2 == 0;
            // Light cells get dark ink and dark cells light ink below, so the label stands out on
            // each hue.
            const sf::Color base = light ? mix(hues[col], sf::Color::White, 0.55f) : mix(hues[col], sf::Color::Black, 0.45f);
            const int x = col * 128, y = row * 128;
            fillRect(image, x, y, 128, 128, base);
            // 'A' + col is an int and needs the cast back to char; column 2, row 4 becomes "C5".
            const std::string label = std::string(1, static_cast<char>('A' + col)) + static_cast<char>('1' + row);
            const sf::Color ink = light ? sf::Color(20, 20, 20) : sf::Color(245, 245, 245);
            drawText(image, label, x + 12, y + 12, 5, ink);
            // A corner mark at the cell's bottom right shows which way is up.
            fillRect(image, x + 100, y + 112, 20, 8, ink);
            fillRect(image, x + 112, y + 92, 8, 28, ink);
        }
    // Thin grid lines between cells.
    for (int i = 0; i <= 8; ++i) {
        // Drawn after the cells, which would otherwise cover the lines. Each is two pixels wide
        // across a cell boundary; at i = 0 and i = 8 fillRect clips one of the two, leaving pixel
        // 0 and pixel 1023.
        fillRect(image, i * 128 - 1, 0, 2, 1024, sf::Color(0, 0, 0));
        fillRect(image, 0, i * 128 - 1, 1024, 2, sf::Color(0, 0, 0));
    }
    return image;
}

// A plain title card: vertical gradient, a frame and a centred word.
sf::Image card(unsigned width, unsigned height, sf::Color top, sf::Color bottom, const std::string& word, int scale)
{
    sf::Image image;
    image.create(width, height, sf::Color::Transparent);
    // At height 145 the margin is 9 pixels and the two bars below are 4 thick.
    const int border = static_cast<int>(height) / 16;
    for (unsigned y = 0; y < height; ++y)
        fillRect(image, 0, static_cast<int>(y), static_cast<int>(width), 1, mix(top, bottom, static_cast<float>(y) / height));
    // Since fillRect replaces pixels, the bars keep alpha 220 in the saved image instead of mixing
    // with the gradient.
    const sf::Color frame(255, 255, 255, 220);
    fillRect(image, border, border, static_cast<int>(width) - 2 * border, border / 2, frame);
    fillRect(image, border, static_cast<int>(height) - border - border / 2, static_cast<int>(width) - 2 * border, border / 2, frame);
    // "OPENGL" at scale 7 is 245 wide, so on the 348 wide card it starts at (348 - 245) / 2 = 51.
    const int x = (static_cast<int>(width) - textWidth(word, scale)) / 2;
    const int y = (static_cast<int>(height) - 7 * scale) / 2;
    // The shadow goes first, half a scale step right and down, so that the white word covers the
    // part they share.
    drawText(image, word, x + scale / 2, y + scale / 2, scale, sf::Color(0, 0, 0, 110));
    drawText(image, word, x, y, scale, sf::Color::White);
    return image;
}

bool save(const sf::Image& image, const char* path)
{
    if (!image.saveToFile(path)) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return false;
    }
    std::printf("wrote %s (%ux%u)\n", path, image.getSize().x, image.getSize().y);
    return true;
}

} // namespace

int main()
{
    const sf::Image grid = checker();
    bool ok = save(grid, "assets/check_uv_map.png");
    // save stands before && so that it still runs after an earlier failure; with ok first, one
    // failure would skip the remaining images.
    ok = save(grid, "assets/images/check_uv_map.png") && ok;
    ok = save(card(348, 145, sf::Color(40, 90, 170), sf::Color(15, 35, 80), "OPENGL", 7), "assets/images/open_gl.png") && ok;
    ok = save(card(1001, 304, sf::Color(110, 190, 60), sf::Color(30, 90, 30), "SFML", 24), "assets/images/sfml.png") && ok;
    return ok ? 0 : 1;
}
