/*
 * Turns strings into textured triangles, rasterising characters with FreeType and packing them
 * into one growing texture for each character size. layOut walks the text and asks the Font for
 * kerning and glyphs; a glyph not seen before is rendered, given a slot on its page and uploaded.
 * All sizes share one FreeType face, so each query sets the size before reading metrics. Texture
 * coordinates stay in texels, so finished quads remain valid when a page doubles, but the page's
 * texture is then a new GL object and should be fetched after layout.
 */
#include "render/glyph_pages.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <algorithm>

namespace glyph_pages {

// The page textures are GL objects, so a context must still be current here. The face is released
// before the library that owns it.
Font::~Font()
{
    for (auto& entry : pages_)
        flat_drawing::destroy(entry.second.texture);
    if (face_)
        FT_Done_Face(face_);
    if (library_)
        FT_Done_FreeType(library_);
}

// A failed step leaves its handle null, which the destructor and the metric queries test. After a
// face fails to open, the library stays open until the destructor.
bool Font::load(const std::string& path)
{
    if (FT_Init_FreeType(&library_) != 0) {
        library_ = nullptr;
        return false;
    }
    if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0) {
        face_ = nullptr;
        return false;
    }
    // Characters are looked up by Unicode code. A face without such a map is dropped, so later
    // queries see no face and return empty results.
    if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(face_);
        face_ = nullptr;
        return false;
    }
    return true;
}

// Needs an open face; the callers test for one first.
bool Font::setSize(unsigned int size)
{
    // Setting the size again would throw FreeType's cached metrics away.
    if (face_->size->metrics.x_ppem == size)
        return true;
    // Width 0 tells FreeType to use the height for both. This can fail, for example on a bitmap
    // font that has no such size.
    return FT_Set_Pixel_Sizes(face_, 0, size) == 0;
}

// Finds or makes the page for a size. References to a page stay valid while other sizes are added,
// because a std::map does not move its entries.
Font::Page& Font::page(unsigned int size)
{
    auto found = pages_.find(size);
    if (found != pages_.end())
        return found->second;
    Page& made = pages_[size];
    // A transparent white page with a 2 x 2 opaque corner, as SFML starts one.
    made.pixels.assign(128 * 128 * 4, 255);
    // Only every fourth byte, the alpha, is cleared. Colour stays white so that linear filtering
    // at a glyph's edge blends alpha alone and gives no dark fringe.
    for (std::size_t i = 3; i < made.pixels.size(); i += 4)
        made.pixels[i] = 0;
    // Rows start at y = 3, so glyph slots do not cover this corner. Its last texel, (1, 1), has
    // its alpha at byte (128 + 1) * 4 + 3 = 519.
    for (unsigned int y = 0; y < 2; ++y)
        for (unsigned int x = 0; x < 2; ++x)
            made.pixels[(y * 128 + x) * 4 + 3] = 255;
    made.texture = flat_drawing::create(128, 128, made.pixels.data(), true);
    return made;
}

const flat_drawing::Texture& Font::texture(unsigned int size)
{
    return page(size).texture;
}

// Each character is rendered once for each size. A failed load is stored too, as an empty glyph,
// and is not tried again. The returned reference stays valid as more glyphs are added.
const Glyph& Font::glyph(std::uint32_t code, unsigned int size)
{
    Page& glyphs = page(size);
    auto found = glyphs.glyphs.find(code);
    if (found != glyphs.glyphs.end())
        return found->second;
    return glyphs.glyphs.emplace(code, load(code, size)).first->second;
}

float Font::kerning(std::uint32_t first, std::uint32_t second, unsigned int size)
{
    // Code 0 means there is no neighbour, which is how layOut marks the first character.
    if (first == 0 || second == 0 || !face_ || !FT_HAS_KERNING(face_) || !setSize(size))
        return 0.f;
    FT_Vector kerning;
    FT_Get_Kerning(face_, FT_Get_Char_Index(face_, first), FT_Get_Char_Index(face_, second), FT_KERNING_DEFAULT,
        &kerning);
    // Bitmap fonts give kerning in whole pixels, scalable ones in 64ths of a pixel: -96 there
    // means -1.5.
    if (!FT_IS_SCALABLE(face_))
        return static_cast<float>(kerning.x);
    return static_cast<float>(kerning.x) / static_cast<float>(1 << 6);
}

float Font::lineSpacing(unsigned int size)
{
    if (!face_ || !setSize(size))
        return 0.f;
    // The height is in 64ths of a pixel as well: 1216 gives 19.
    return static_cast<float>(face_->size->metrics.height) / static_cast<float>(1 << 6);
}

// Renders one character and, if it has a bitmap, copies it to a slot on its page. Any FreeType
// failure before rendering returns an empty glyph with no advance.
Glyph Font::load(std::uint32_t code, unsigned int size)
{
    Glyph glyph;
    if (!face_ || !setSize(size))
        return glyph;
    if (FT_Load_Char(face_, code, FT_LOAD_TARGET_NORMAL | FT_LOAD_FORCE_AUTOHINT) != 0)
        return glyph;
    FT_Glyph description;
    if (FT_Get_Glyph(face_->glyph, &description) != 0)
        return glyph;
    // The final 1 makes FreeType destroy the outline glyph and put the bitmap glyph in its place,
    // which is what the cast below relies on and why one release at the end is enough.
    FT_Glyph_To_Bitmap(&description, FT_RENDER_MODE_NORMAL, nullptr, 1);
    const FT_Bitmap& bitmap = reinterpret_cast<FT_BitmapGlyph>(description)->bitmap;
    const FT_Glyph_Metrics& metrics = face_->glyph->metrics;
    glyph.advance = static_cast<float>(metrics.horiAdvance) / static_cast<float>(1 << 6);

    unsigned int width = bitmap.width;
    unsigned int height = bitmap.rows;
    // A space has no bitmap: it keeps its advance, takes no room on the page and has empty
    // rectangles.
    if (width > 0 && height > 0) {
        // One texel of transparent white around each glyph keeps linear
        // filtering from reaching its neighbours.
        const unsigned int padding = 1;
        width += 2 * padding;
        height += 2 * padding;
        Page& glyphs = page(size);
        glyph.textureRect = place(glyphs, width, height);
        // The stored rectangle leaves the border out. A 10 x 12 bitmap asks for 12 x 14; placed at
        // (0, 3), it is recorded as (1, 4) with size 10 x 12.
        glyph.textureRect.left += padding;
        glyph.textureRect.top += padding;
        glyph.textureRect.width -= 2 * padding;
        glyph.textureRect.height -= 2 * padding;
        glyph.bounds.left = static_cast<float>(metrics.horiBearingX) / static_cast<float>(1 << 6);
        // FreeType measures the bearing upwards from the baseline while y grows downwards here, so
        // a bearing of 640 becomes a top of -10.
        glyph.bounds.top = -static_cast<float>(metrics.horiBearingY) / static_cast<float>(1 << 6);
        glyph.bounds.width = static_cast<float>(metrics.width) / static_cast<float>(1 << 6);
        glyph.bounds.height = static_cast<float>(metrics.height) / static_cast<float>(1 << 6);

        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 255);
        for (std::size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 0;
        const unsigned char* row = bitmap.buffer;
        for (unsigned int y = padding; y < height - padding; ++y) {
            for (unsigned int x = padding; x < width - padding; ++x) {
                const std::size_t index = x + static_cast<std::size_t>(y) * width;
                // Mono bitmaps pack eight pixels to a byte, highest bit first: pixel 10 is in byte
                // 1 under the mask 1 << 5. Other bitmaps are read as one coverage byte a pixel,
                // which becomes the alpha.
                if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                    pixels[index * 4 + 3] = (row[(x - padding) / 8] & (1 << (7 - ((x - padding) % 8)))) ? 255 : 0;
                else
                    pixels[index * 4 + 3] = row[x - padding];
            }
            // The pitch is the distance in bytes between rows, which can differ from the bitmap's
            // width.
            row += bitmap.pitch;
        }
        const unsigned int left = static_cast<unsigned int>(glyph.textureRect.left) - padding;
        const unsigned int top = static_cast<unsigned int>(glyph.textureRect.top) - padding;
        // Read only now, because place may have doubled the page.
        const unsigned int pageWidth = glyphs.texture.width;
        // The slot is written to the memory copy as well as to the texture; without the copy, the
        // glyph would vanish when the page next grows.
        for (unsigned int y = 0; y < height; ++y)
            std::copy_n(&pixels[static_cast<std::size_t>(y) * width * 4], width * 4,
                &glyphs.pixels[((static_cast<std::size_t>(top) + y) * pageWidth + left) * 4]);
        flat_drawing::update(glyphs.texture, pixels.data(), width, height, left, top);
    }
    FT_Done_Glyph(description);
    return glyph;
}

// Reserves a slot of the given size, border included, and returns it in texels. Rows fill from
// left to right and are stacked downwards.
sf::IntRect Font::place(Page& glyphs, unsigned int width, unsigned int height)
{
    // The row whose height fits the glyph best, among those it fills to 70%
    // or more and that have room left.
    Row* row = nullptr;
    float bestRatio = 0;
    // The search ends at the first row that passes the tests.
    for (auto it = glyphs.rows.begin(); it != glyphs.rows.end() && !row; ++it) {
        const float ratio = static_cast<float>(height) / static_cast<float>(it->height);
        // A glyph 14 high fits a row of 15 (0.93), but would waste too much of one of 22 (0.64).
        // Above 1 the row is too low.
        if (ratio < 0.7f || ratio > 1.f)
            continue;
        // A row's width is the part already used. It never exceeds the page width, so this
        // subtraction cannot wrap.
        if (width > glyphs.texture.width - it->width)
            continue;
        if (ratio < bestRatio)
            continue;
        row = &*it;
        bestRatio = ratio;
    }
    if (!row) {
        // A new row a tenth taller than the glyph; the page doubles while it
        // has no room for one.
        const unsigned int rowHeight = height + height / 10;
        while (glyphs.nextRow + rowHeight >= glyphs.texture.height || width >= glyphs.texture.width) {
            const unsigned int oldWidth = glyphs.texture.width;
            const unsigned int oldHeight = glyphs.texture.height;
            // A page that cannot double within GL's limit yields the corner square and gets no new
            // row.
            if (oldWidth * 2 > flat_drawing::maximumSize() || oldHeight * 2 > flat_drawing::maximumSize())
                return sf::IntRect(0, 0, 2, 2);
            // The old page goes to the top left of one twice as wide and high, so slots given out
            // earlier keep their coordinates. A 128 x 128 page grows from 65536 to 262144 bytes.
            std::vector<std::uint8_t> grown(static_cast<std::size_t>(oldWidth) * 2 * oldHeight * 2 * 4, 0);
            for (unsigned int y = 0; y < oldHeight; ++y)
                std::copy_n(&glyphs.pixels[static_cast<std::size_t>(y) * oldWidth * 4], oldWidth * 4,
                    &grown[static_cast<std::size_t>(y) * oldWidth * 2 * 4]);
            flat_drawing::destroy(glyphs.texture);
            glyphs.texture = flat_drawing::create(oldWidth * 2, oldHeight * 2, grown.data(), true);
            glyphs.pixels = std::move(grown);
        }
        glyphs.rows.push_back(Row{0, glyphs.nextRow, rowHeight});
        glyphs.nextRow += rowHeight;
        // Taken after the push, since adding to the vector may move the rows.
        row = &glyphs.rows.back();
    }
    const sf::IntRect rect(static_cast<int>(row->width), static_cast<int>(row->top), static_cast<int>(width),
        static_cast<int>(height));
    row->width += width;
    return rect;
}

namespace {

// Adds a glyph as two triangles, one pixel larger on each side to take in the border, so that
// filtered edges can fade out. The padding must equal the one in Font::load. With x at 50, a left
// bound of 1 and a width of 10, the quad runs from 50 to 62 over 12 texels.
void addQuad(std::vector<sf::Vertex>& vertices, sf::Vector2f position, sf::Color color, const Glyph& glyph)
{
    const float padding = 1.f;
    const float left = glyph.bounds.left - padding;
    const float top = glyph.bounds.top - padding;
    const float right = glyph.bounds.left + glyph.bounds.width + padding;
    const float bottom = glyph.bounds.top + glyph.bounds.height + padding;
    const float u1 = static_cast<float>(glyph.textureRect.left) - padding;
    const float v1 = static_cast<float>(glyph.textureRect.top) - padding;
    const float u2 = static_cast<float>(glyph.textureRect.left + glyph.textureRect.width) + padding;
    const float v2 = static_cast<float>(glyph.textureRect.top + glyph.textureRect.height) + padding;
    vertices.emplace_back(sf::Vector2f(position.x + left, position.y + top), color, sf::Vector2f(u1, v1));
    vertices.emplace_back(sf::Vector2f(position.x + right, position.y + top), color, sf::Vector2f(u2, v1));
    vertices.emplace_back(sf::Vector2f(position.x + left, position.y + bottom), color, sf::Vector2f(u1, v2));
    vertices.emplace_back(sf::Vector2f(position.x + left, position.y + bottom), color, sf::Vector2f(u1, v2));
    vertices.emplace_back(sf::Vector2f(position.x + right, position.y + top), color, sf::Vector2f(u2, v1));
    vertices.emplace_back(sf::Vector2f(position.x + right, position.y + bottom), color, sf::Vector2f(u2, v2));
}

} // namespace

Layout layOut(Font& font, const sf::String& text, unsigned int size, sf::Color color)
{
    Layout layout;
    if (text.isEmpty())
        return layout;
    // sf::Text measures the strike-through line on 'x' and the space before
    // anything else: those two glyphs come first on a page.
    font.glyph(U'x', size);
    const float whitespace = font.glyph(U' ', size).advance;
    const float lineSpacing = font.lineSpacing(size);
    float x = 0.f;
    // The first baseline lies one character size below the top of the text.
    float y = static_cast<float>(size);
    // The minimums start at the character size and the maximums at 0; each character then widens
    // them.
    float minX = static_cast<float>(size);
    float minY = static_cast<float>(size);
    float maxX = 0.f;
    float maxY = 0.f;
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < text.getSize(); ++i) {
        const std::uint32_t current = text[i];
        // Skipped before the kerning, so the characters on either side still count as neighbours.
        if (current == U'\r')
            continue;
        x += font.kerning(previous, current, size);
        previous = current;
        if (current == U' ' || current == U'\n' || current == U'\t') {
            // The minimum is taken before the pen moves and the maximum after it, so spaces count
            // in the bounds. A single space 5 wide at size 20 gives left 0, top 20, width 5 and
            // height 0.
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            switch (current) {
            case U' ': x += whitespace; break;
            case U'\t': x += whitespace * 4; break;
            default:
                y += lineSpacing;
                x = 0;
                break;
            }
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
            continue;
        }
        const Glyph& glyph = font.glyph(current, size);
        addQuad(layout.vertices, sf::Vector2f(x, y), color, glyph);
        // The bounds use the glyph without its border, so they are tighter than the quads.
        const float left = glyph.bounds.left;
        const float top = glyph.bounds.top;
        const float right = glyph.bounds.left + glyph.bounds.width;
        const float bottom = glyph.bounds.top + glyph.bounds.height;
        minX = std::min(minX, x + left);
        maxX = std::max(maxX, x + right);
        minY = std::min(minY, y + top);
        maxY = std::max(maxY, y + bottom);
        x += glyph.advance;
    }
    layout.bounds = sf::FloatRect(minX, minY, maxX - minX, maxY - minY);
    return layout;
}

} // namespace glyph_pages
