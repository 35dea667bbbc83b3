// The order a retained pass draws a frame's objects in. Opaque objects are
// drawn nearest first, which lets the depth test reject what they hide
// before it is shaded; the picture stays the immediate stream's because an
// object keeps its list order against every object it could tie with:
// - a see-through object is a barrier: what comes before it in the list is
//   drawn before it, what comes after, after it;
// - two opaque objects whose window rectangles meet and whose depth ranges
//   meet (or come closer than a safe margin of depth-buffer steps) keep their
//   list order, so equal depths resolve as in the stream, unless their
//   world boxes are so far apart that no pixel can get fragments of both
//   at depths within the margin: the fragments a pixel gets lie on one ray
//   from the eye, and along a ray window depth changes by a known amount
//   per unit of distance at a given eye depth;
// - nothing moves unless the depth test makes the nearest fragment win
//   whatever the order (depth test on, depth writes on, GL_LESS or GL_LEQUAL,
//   no stencil test, no logic op, no polygon offset, a depth buffer).
#pragma once

#include "frame/frame.h"

#include <cstdint>
#include <vector>

/// Works out the order of one pass's draws: fed in list order, gives back
/// the same draws in the order to draw them.
class DrawOrder {
public:
    /// Takes the view's matrices and rectangle, reads the GL state the order
    /// depends on (depth test, stencil, depth range, depth bits) and starts
    /// an empty order. Drawn objects may move only when the view culls by
    /// world bounds and the depth state allows it.
    void begin(const Frame& frame, const FrameView& view);
    /// Keeps this pass in list order whatever GL allows.
    void keepListOrder() { movable_ = false; }
    /// The last pass's order, as finish() gave it.
    const std::vector<std::uint32_t>& order() const { return order_; }
    /// Whether this pass may move draws at all.
    bool movable() const { return movable_; }
    /// The next drawn item in list order. An opaque one (every fragment
    /// replaces what is under it) may move; any other stays in place and
    /// no draw moves across it.
    /// `batch` names the item's GL state (image, colour, shape): among the
    /// items free to go next, those of the state drawn last go first.
    void add(std::uint32_t item, const DrawItem& drawn, bool opaque, std::uint32_t batch = 0);
    /// Ends the pass's list; returns the items in the order to draw them.
    const std::vector<std::uint32_t>& finish();

    /// Depth-buffer steps kept between two objects' depth ranges for them to
    /// count as apart: far beyond the rounding of GL's transform, perspective
    /// division and interpolation.
    static constexpr double marginSteps = 64;
    /// Tiles of the window per side for finding objects whose rectangles meet.
    static constexpr int tiles = 32;
    /// Runs of up to this many spans compare every pair instead of tiling the window.
    static constexpr std::uint32_t kFewSpans = 48;
    /// States kept apart when grouping draws; further ones share the last queue.
    static constexpr int kQueues = 8;
    /// A run whose spans tie more than this many times each on average
    /// (objects piled on one another) keeps list order.
    static constexpr std::size_t kTiesPerSpan = 64;

    /// Where an object can land in the window: its rectangle in normalised
    /// device coordinates and its window depth range, both padded.
    struct Span {
        float left = 0, bottom = 0, right = 0, top = 0;
        double nearDepth = 0, farDepth = 0;
        std::uint32_t item = 0;
        std::uint32_t batch = 0;   ///< the item's GL state, for grouping
        /// For telling objects apart in space (apart()): the world box,
        /// grown by what GL's rounding may move fragments by; how far a unit
        /// direction from the eye through the box can lean along each world
        /// axis; the largest clip w over the box; the least w per unit of
        /// distance from the eye over it (0: unknown, and the span ties by
        /// its rectangle and depth range alone); the window depth, in
        /// margins, that one unit of 1/w makes along a ray.
        double low[3] = {0, 0, 0}, high[3] = {0, 0, 0}, lean[3] = {1, 1, 1};
        double farW = 0, slope = 0, steps = 0;
    };
    /// The span add() makes of a drawn item under the state begin() read.
    Span spanOf(const DrawItem& item) const;
    /// Whether no pixel can get fragments of both spans' objects at window
    /// depths within the margin of each other, whatever their rectangles
    /// and depth ranges: their world boxes lie too far apart along any ray.
    static bool apart(const Span& a, const Span& b);
    /// Orders one run of movable spans (given in list order) nearest first,
    /// one state at a time, while every two that could tie keep their order;
    /// appends their items to `out`. The core of finish(), open for tests.
    void arrange(const std::vector<Span>& run, std::vector<std::uint32_t>& out);

private:
    Span span(const DrawItem& item) const;
    void findEye();
    void reach(Span& s, const DrawItem& item) const;
    void endRun();
    void tie(std::uint32_t earlier, std::uint32_t later);
    void tieEveryPair(const std::vector<Span>& run);
    void tieByTiles(const std::vector<Span>& run);

    bool movable_ = false;
    double clip_[16] = {};               // projection * modelview, column-major
    double depthNear_ = 0, depthFar_ = 1;    // glDepthRange, as given
    double depthLow_ = 0, depthHigh_ = 1;    // the same, smaller first
    double margin_ = 0;
    float padX_ = 0, padY_ = 0;          // a few pixels, in device coordinates
    double eye_[3] = {0, 0, 0};          // world point every pixel's ray goes through
    double eyeSteps_ = 0;                // Span::steps; 0 without an eye (no perspective)
    std::vector<Span> run_;
    std::vector<std::uint32_t> order_;
    std::size_t tieLimit_ = 0;
    bool tooManyTies_ = false;

    // Scratch kept from pass to pass so that steady frames allocate nothing.
    std::vector<std::uint32_t> tileStart_, tileEntries_, tileCursor_;
    std::vector<std::uint32_t> edgeFrom_, edgeTo_, edgeStart_, edgeList_;
    std::vector<std::uint32_t> waiting_;
    std::vector<std::uint8_t> queueOf_;
    std::vector<std::uint32_t> ready_[kQueues];
};
