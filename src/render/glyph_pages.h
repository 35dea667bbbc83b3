// Text for the 2D layer without SFML's window contexts: glyphs rasterised
// with FreeType and packed into page textures exactly as SFML 2.5's
// sf::Font does, and the quads sf::Text lays out from them, so a text
// drawn here has the same pixels as the same sf::Text in a window.
#pragma once

#include "render/flat_drawing.h"

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/Vertex.hpp>
#include <SFML/System/String.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace glyph_pages {

/// One glyph as sf::Glyph describes it.
struct Glyph {
    float advance = 0;          ///< pixels to the next glyph's origin
    sf::FloatRect bounds;       ///< the bitmap around the origin, y down
    sf::IntRect textureRect;    ///< where the bitmap is on its page
};

/// A font file and its pages, one per character size.
class Font {
public:
    Font() = default;
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    /// Opens the file; false when FreeType cannot read it.
    bool load(const std::string& path);
    /// The glyph of `code` at `size` pixels, rasterised onto its page on first use.
    const Glyph& glyph(std::uint32_t code, unsigned int size);
    /// The kerning between two characters at `size`, in pixels.
    float kerning(std::uint32_t first, std::uint32_t second, unsigned int size);
    /// The distance between two baselines at `size`, in pixels.
    float lineSpacing(unsigned int size);
    /// The page texture of `size`, made when first asked for.
    const flat_drawing::Texture& texture(unsigned int size);

private:
    struct Row {
        unsigned int width;
        unsigned int top;
        unsigned int height;
    };
    struct Page {
        flat_drawing::Texture texture;
        std::vector<std::uint8_t> pixels;   // a copy of the texture, for growing it
        std::map<std::uint32_t, Glyph> glyphs;
        unsigned int nextRow = 3;
        std::vector<Row> rows;
    };
    Page& page(unsigned int size);
    bool setSize(unsigned int size);
    Glyph load(std::uint32_t code, unsigned int size);
    sf::IntRect place(Page& page, unsigned int width, unsigned int height);

    FT_LibraryRec_* library_ = nullptr;
    FT_FaceRec_* face_ = nullptr;
    std::map<unsigned int, Page> pages_;
};

/// A line of text laid out as sf::Text lays it out (regular style).
struct Layout {
    std::vector<sf::Vertex> vertices;   ///< two triangles a glyph, texture coordinates in texels
    sf::FloatRect bounds;               ///< as sf::Text::getLocalBounds()
};

/// Lays `text` out at `size` in `color`, loading the glyphs it needs in the
/// order sf::Text does.
Layout layOut(Font& font, const sf::String& text, unsigned int size, sf::Color color);

} // namespace glyph_pages
