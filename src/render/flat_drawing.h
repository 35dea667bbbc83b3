// The 2D layer drawn with the engine's own GL where SFML's render target
// cannot be used (headless, with no window system): the same GL calls SFML
// 2.5's RenderTarget and Texture make, so the pixels are the same.
#pragma once

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/PrimitiveType.hpp>
#include <SFML/Graphics/Transform.hpp>
#include <SFML/Graphics/Vertex.hpp>
#include <SFML/Graphics/View.hpp>

#include <cstddef>
#include <cstdint>

namespace flat_drawing {

/// A texture as SFML keeps one: its GL name, size and filtering.
struct Texture {
    unsigned int id = 0;       ///< GL name; 0 for none
    unsigned int width = 0;    ///< texels across
    unsigned int height = 0;   ///< texels down
};

/// Makes a texture of `width` x `height` RGBA pixels (row 0 at the top),
/// clamped at its edges, filtered linearly when `smooth`; null `pixels`
/// leaves it unset. GL's texture binding is left as it was.
Texture create(unsigned int width, unsigned int height, const std::uint8_t* pixels, bool smooth);
/// Writes `width` x `height` pixels at (x, y) of the texture; the binding is left as it was.
void update(const Texture& texture, const std::uint8_t* pixels, unsigned int width, unsigned int height, unsigned int x,
    unsigned int y);
/// Deletes the texture's GL object and empties the record.
void destroy(Texture& texture);
/// The largest texture side GL takes.
unsigned int maximumSize();

/// Sets the state SFML's resetGLStates() sets; the view is applied at the next draw.
void resetStates();
/// The view the next draws use, on a target of `width` x `height` pixels.
void setView(const sf::View& view, unsigned int width, unsigned int height);
/// Draws vertices as SFML's RenderTarget::draw does with default blending,
/// `transform`, and `texture` (null: untextured), texture coordinates in texels.
void draw(const sf::Vertex* vertices, std::size_t count, sf::PrimitiveType type, const sf::Transform& transform,
    const Texture* texture);
/// Fills the frame with a colour, as RenderTarget::clear does.
void clear(sf::Color color);

} // namespace flat_drawing
