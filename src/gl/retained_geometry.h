// GL storage of mesh shapes: each shape's geometry kept in GL buffer
// objects, built once with exactly the vertex values the immediate-mode
// stream sends, and drawn with one call.
#pragma once

#include "shapes/shapes.h"

#include <brasslark/color.h>

#include <cstddef>
#include <cstdint>
#include <map>

/// GL storage for mesh shapes, shared by every object that uses the same
/// shape. Needs the window's GL context to be current for every call; buffers
/// live in SFML's shared context group, so they survive a window being
/// recreated. Storage for bounded shapes (spheres, model parts) is limited:
/// shapes not drawn in the current pass are released, least recently drawn
/// first, when a new one would exceed `budgetBytes`.
class RetainedGeometry {
public:
    /// Upper bound of the buffer memory kept for bounded shapes (bytes).
    std::size_t budgetBytes = std::size_t{64} << 20;

    RetainedGeometry() = default;
    RetainedGeometry(const RetainedGeometry&) = delete;
    RetainedGeometry& operator=(const RetainedGeometry&) = delete;

    /// Saves the client vertex-array state and sets up for drawing; call
    /// before the first draw of a pass.
    void beginPass();
    /// Restores the client vertex-array state saved by beginPass().
    void endPass();

    /// Draws the shape from storage, with its texture coordinates when
    /// asked, storing it first if needed. A model part must stay alive and
    /// unchanged while it is stored (the model cache keeps parsed models for
    /// the whole run). A posed part's vertices are written over in place
    /// when its stamp has moved on since they were stored; a game's arrays
    /// are stored again in place when their serial changes. False, drawing
    /// nothing, when the shape cannot be kept within the budget: the caller
    /// then streams it.
    /// With `vertexColor`, every vertex takes that colour from an array, as
    /// the immediate stream sends it with every vertex of an unlit object.
    bool draw(const shapes::Shape& shape, bool withTexCoords, const Collections3d::Color* vertexColor = nullptr);

    /// Bytes of buffer memory held for bounded shapes now.
    std::size_t storedBytes() const { return storedBytes_; }
    /// Number of bounded shapes held now.
    std::size_t storedShapes() const { return storedShapes_; }

private:
    struct Stored {
        unsigned int vertexBuffer = 0;
        unsigned int indexBuffer = 0;  // 0: drawn as arrays
        int count = 0;                 // vertices drawn
        std::size_t vertexCount = 0;   // vertices stored
        unsigned int indexType = 0;
        unsigned int primitive = 0;
        shapes::Layout layout;
        std::size_t bytes = 0;
        bool bounded = false;
        std::uint64_t lastPass = 0;
        std::uint64_t stamp = 0;          // of the vertices held, for shapes that change
        const void* indexSource = nullptr;  // the model part whose indices are held
        std::size_t vertexBytes = 0;
        std::uint64_t serial = 0;      // a game's arrays: the contents stored
    };

    Stored* find(const shapes::StorageKey& key);
    Stored* store(const shapes::Shape& shape);
    void evictFor(std::size_t bytes);
    bool refresh(Stored& stored, const shapes::Shape& shape);
    void release(std::map<shapes::StorageKey, Stored>::iterator entry);
    void bindArrays(const Stored& stored, bool withTexCoords);
    void bindColors(const Stored& stored, const Collections3d::Color* color);

    std::map<shapes::StorageKey, Stored> stored_;
    shapes::Scratch scratch_;
    std::size_t storedBytes_ = 0;
    std::size_t storedShapes_ = 0;
    std::uint64_t pass_ = 0;
    bool inPass_ = false;
    unsigned int boundBuffer_ = 0;       // array buffer the pointers are set up for, in this pass
    unsigned int boundIndexBuffer_ = 0;  // element buffer bound in this pass
    bool texCoordArray_ = false;
    bool colorArray_ = false;
    std::vector<float> colors_;           // one colour repeated, for unlit objects
    std::size_t colorsFilled_ = 0;        // how many of them hold colorsOf_
    Collections3d::Color colorsOf_;
};
