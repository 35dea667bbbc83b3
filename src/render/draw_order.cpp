#include "render/draw_order.h"

#include <SFML/OpenGL.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Pixels added around every rectangle: covers GL's float rounding of
// positions and the rasteriser's sampling rules with room to spare.
constexpr double kPadPixels = 2;

int tileOf(float ndc)
{
    const int t = static_cast<int>(std::floor((static_cast<double>(ndc) + 1) * 0.5 * DrawOrder::tiles));
    return std::clamp(t, 0, DrawOrder::tiles - 1);
}

struct TileRange {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;   // inclusive; empty when x1 < x0
};

TileRange tilesOf(const DrawOrder::Span& s)
{
    TileRange r;
    if (s.right < -1.f || s.left > 1.f || s.top < -1.f || s.bottom > 1.f)
        return r;   // outside the window: it touches no pixel
    r.x0 = tileOf(s.left);
    r.x1 = tileOf(s.right);
    r.y0 = tileOf(s.bottom);
    r.y1 = tileOf(s.top);
    return r;
}

bool rectanglesMeet(const DrawOrder::Span& a, const DrawOrder::Span& b)
{
    return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

// Grows scratch with room to spare, so that the small changes from frame to
// frame (objects turning, coming into view) do not allocate again.
template <class Vector>
void roomFor(Vector& v, std::size_t n)
{
    if (v.capacity() < n)
        v.reserve(2 * n + 64);
}

} // namespace

void DrawOrder::begin(const Frame& frame, const FrameView& view)
{
    run_.clear();
    order_.clear();
    roomFor(run_, frame.items.size());
    roomFor(order_, frame.items.size());
    movable_ = false;
    if (!view.culls)
        return;
    // The nearest fragment must win whatever the order, and every fragment
    // that wins must write the same value whatever came before.
    if (!glIsEnabled(GL_DEPTH_TEST) || glIsEnabled(GL_STENCIL_TEST) || glIsEnabled(GL_COLOR_LOGIC_OP)
        || glIsEnabled(GL_POLYGON_OFFSET_FILL))
        return;
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    GLint function = 0, bits = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &function);
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    if (!depthWrites || (function != GL_LESS && function != GL_LEQUAL) || bits <= 0)
        return;

    double range[2];
    glGetDoublev(GL_DEPTH_RANGE, range);
    const float* projection = view.projection.m;
    const float* modelview = view.view.m;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += static_cast<double>(projection[k * 4 + row]) * modelview[column * 4 + k];
            clip_[column * 4 + row] = sum;
        }
    depthNear_ = range[0];
    depthFar_ = range[1];
    depthLow_ = std::min(range[0], range[1]);
    depthHigh_ = std::max(range[0], range[1]);
    // A float depth buffer resolves no finer than a float near 1.
    margin_ = marginSteps * std::ldexp(1.0, -std::min(bits, 24));
    padX_ = static_cast<float>(2 * kPadPixels / std::max(view.width, 1));
    padY_ = static_cast<float>(2 * kPadPixels / std::max(view.height, 1));
    findEye();
    movable_ = true;
}

// The eye: the world point where clip x, y and w all vanish, through which
// the ray of every pixel goes. Along such a ray clip z is an affine
// function of clip w that takes the value z(eye) at the eye, so normalised
// depth is a constant plus z(eye) / w, and two points of one ray differ in
// window depth by |far - near| / 2 * |z(eye)| * |1/w1 - 1/w2|.
void DrawOrder::findEye()
{
    eyeSteps_ = 0;
    const int rows[3] = {0, 1, 3};
    double a[3][3], b[3];
    double size = 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            a[r][c] = clip_[c * 4 + rows[r]];
            size = std::max(size, std::fabs(a[r][c]));
        }
        b[r] = -clip_[12 + rows[r]];
    }
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1])
        - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // No eye (a parallel projection) or one lost in rounding: no telling apart.
    if (!(std::fabs(det) > 1e-9 * size * size * size))
        return;
    for (int k = 0; k < 3; ++k) {
        double m[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = c == k ? b[r] : a[r][c];
        eye_[k] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
                      + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))
            / det;
    }
    const double zAtEye = clip_[2] * eye_[0] + clip_[6] * eye_[1] + clip_[10] * eye_[2] + clip_[14];
    const double steps = std::fabs(depthFar_ - depthNear_) * 0.5 * std::fabs(zAtEye) / margin_;
    if (std::isfinite(steps + eye_[0] + eye_[1] + eye_[2]))
        eyeSteps_ = steps;
}

void DrawOrder::reach(Span& s, const DrawItem& item) const
{
    // Only a span wholly inside the depth range: with depth clamping on,
    // fragments beyond it would all clamp to one value.
    if (eyeSteps_ <= 0 || !(s.nearDepth > depthLow_ && s.farDepth < depthHigh_))
        return;
    // GL composes and applies the placement in float: its fragments may sit
    // a few float steps of the numbers involved away from where they
    // should be. The box grows by far more than that.
    double size = 0;
    for (int k = 0; k < 3; ++k)
        size += std::fabs(item.center[k]) + std::fabs(item.center[k] - eye_[k]) + 2 * item.extents[k];
    const double slack = 1e-5 * size;
    double w = clip_[15], spread = 0, farthest = 0, nearest = 0, offset[3];
    for (int k = 0; k < 3; ++k) {
        const double extent = item.extents[k] + slack, fromEye = std::fabs(item.center[k] - eye_[k]);
        s.low[k] = item.center[k] - extent;
        s.high[k] = item.center[k] + extent;
        w += clip_[k * 4 + 3] * item.center[k];
        spread += std::fabs(clip_[k * 4 + 3]) * extent;
        offset[k] = fromEye + extent;
        const double inside = std::max(fromEye - extent, 0.0);
        farthest += offset[k] * offset[k];
        nearest += inside * inside;
    }
    const double nearW = w - spread;
    farthest = std::sqrt(farthest);
    nearest = std::sqrt(nearest);
    if (!(nearW > 0) || !std::isfinite(w + spread + farthest + slack))
        return;
    // A ray from the eye through the box leans along axis k by at most the
    // box's farthest reach along k over its nearest distance.
    for (int k = 0; k < 3; ++k)
        s.lean[k] = nearest > 0 ? std::min(1.0, offset[k] / nearest) : 1.0;
    s.farW = w + spread;
    // w grows along a ray by the distance from the eye times the ray's
    // slope, which over the box is at least its nearest w over its
    // farthest corner's distance.
    s.slope = nearW / farthest;
    s.steps = eyeSteps_;
}

DrawOrder::Span DrawOrder::spanOf(const DrawItem& item) const
{
    Span s = span(item);
    reach(s, item);
    return s;
}

bool DrawOrder::apart(const Span& a, const Span& b)
{
    if (!(a.slope > 0) || !(b.slope > 0))
        return false;
    // How far apart along one ray a fragment of each must lie: at least the
    // boxes' distance, and on each axis where they are apart, that gap over
    // the most the ray can lean along the axis.
    double gap2 = 0, along = 0;
    for (int k = 0; k < 3; ++k) {
        const double g = std::max({a.low[k] - b.high[k], b.low[k] - a.high[k], 0.0});
        gap2 += g * g;
        if (g > 0)
            along = std::max(along, g / std::min(a.lean[k], b.lean[k]));
    }
    along = std::max(along, std::sqrt(gap2));
    if (!(along > 0))
        return false;
    // Their w differ by at least that times the ray's slope, and each w is
    // at most its box's farthest: their window depths differ by at least
    // steps * along * slope / (farW a * farW b) margins.
    return std::min(a.steps, b.steps) * along * std::max(a.slope, b.slope) > a.farW * b.farW;
}

DrawOrder::Span DrawOrder::span(const DrawItem& item) const
{
    // The eight corners of the object's world box in clip space; over a box
    // whose corners all lie in front of the eye, x/w, y/w and z/w take their
    // extremes at corners.
    double base[4], axis[3][4];
    for (int row = 0; row < 4; ++row) {
        base[row] = clip_[12 + row];
        for (int k = 0; k < 3; ++k) {
            base[row] += clip_[k * 4 + row] * item.center[k];
            axis[k][row] = clip_[k * 4 + row] * item.extents[k];
        }
    }
    double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL, z0 = HUGE_VAL, z1 = -HUGE_VAL;
    bool behind = false;
    for (int corner = 0; corner < 8 && !behind; ++corner) {
        double p[4];
        for (int row = 0; row < 4; ++row)
            p[row] = base[row] + (corner & 1 ? axis[0][row] : -axis[0][row])
                + (corner & 2 ? axis[1][row] : -axis[1][row]) + (corner & 4 ? axis[2][row] : -axis[2][row]);
        if (!(p[3] > 0)) {
            behind = true;
            break;
        }
        const double x = p[0] / p[3], y = p[1] / p[3], z = p[2] / p[3];
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
        z0 = std::min(z0, z);
        z1 = std::max(z1, z);
    }
    Span s;
    if (behind || !std::isfinite(z0 + z1 + x0 + x1 + y0 + y1)) {
        // Reaching behind the eye: anywhere in the window, at any depth.
        s.left = -1.f - padX_;
        s.right = 1.f + padX_;
        s.bottom = -1.f - padY_;
        s.top = 1.f + padY_;
        s.nearDepth = depthLow_ - margin_;
        s.farDepth = depthHigh_ + margin_;
        return s;
    }
    auto window = [&](double ndc) { return depthNear_ + (depthFar_ - depthNear_) * (ndc + 1) * 0.5; };
    const double d0 = std::clamp(window(z0), depthLow_, depthHigh_), d1 = std::clamp(window(z1), depthLow_, depthHigh_);
    // Half the margin on each side: two spans that overlap are closer than the margin.
    s.nearDepth = std::min(d0, d1) - margin_ * 0.5;
    s.farDepth = std::max(d0, d1) + margin_ * 0.5;
    s.left = static_cast<float>(std::max(x0, -4.0)) - padX_;
    s.right = static_cast<float>(std::min(x1, 4.0)) + padX_;
    s.bottom = static_cast<float>(std::max(y0, -4.0)) - padY_;
    s.top = static_cast<float>(std::min(y1, 4.0)) + padY_;
    return s;
}

void DrawOrder::add(std::uint32_t item, const DrawItem& drawn, bool opaque, std::uint32_t batch)
{
    if (!movable_ || !opaque) {
        endRun();
        order_.push_back(item);
        return;
    }
    run_.push_back(spanOf(drawn));
    run_.back().item = item;
    run_.back().batch = batch;
}

const std::vector<std::uint32_t>& DrawOrder::finish()
{
    endRun();
    return order_;
}

void DrawOrder::endRun()
{
    if (run_.empty())
        return;
    arrange(run_, order_);
    run_.clear();
}

void DrawOrder::tie(std::uint32_t earlier, std::uint32_t later)
{
    if (edgeFrom_.size() >= tieLimit_) {
        tooManyTies_ = true;
        return;
    }
    if (edgeFrom_.size() == edgeFrom_.capacity()) {
        roomFor(edgeFrom_, edgeFrom_.size() + 1);
        roomFor(edgeTo_, edgeFrom_.size() + 1);
    }
    edgeFrom_.push_back(earlier);
    edgeTo_.push_back(later);
}

// Few spans: every pair is looked at.
void DrawOrder::tieEveryPair(const std::vector<Span>& run)
{
    const std::uint32_t count = static_cast<std::uint32_t>(run.size());
    for (std::uint32_t i = 0; i < count && !tooManyTies_; ++i) {
        const Span& a = run[i];
        if (tilesOf(a).x1 < 0)
            continue;   // outside the window
        for (std::uint32_t j = i + 1; j < count; ++j) {
            const Span& b = run[j];
            if (rectanglesMeet(a, b) && a.nearDepth <= b.farDepth && b.nearDepth <= a.farDepth && tilesOf(b).x1 >= 0
                && !apart(a, b))
                tie(i, j);
        }
    }
}

// Many spans: only spans that share a window tile are looked at, each pair
// once, in the first of the tiles both touch.
void DrawOrder::tieByTiles(const std::vector<Span>& run)
{
    const std::uint32_t count = static_cast<std::uint32_t>(run.size());
    // Spans by the window tiles they touch, in list order within a tile.
    constexpr std::uint32_t tileCount = tiles * tiles;
    tileStart_.assign(tileCount + 1, 0);
    roomFor(tileCursor_, tileCount);
    for (const Span& s : run) {
        const TileRange r = tilesOf(s);
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x)
                ++tileStart_[static_cast<std::size_t>(y * tiles + x) + 1];
    }
    for (std::uint32_t t = 0; t < tileCount; ++t)
        tileStart_[t + 1] += tileStart_[t];
    roomFor(tileEntries_, tileStart_[tileCount]);
    tileEntries_.resize(tileStart_[tileCount]);
    tileCursor_.assign(tileStart_.begin(), tileStart_.end() - 1);
    for (std::uint32_t i = 0; i < count; ++i) {
        const TileRange r = tilesOf(run[i]);
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x)
                tileEntries_[tileCursor_[static_cast<std::size_t>(y * tiles + x)]++] = i;
    }

    // Every two spans that meet in the window and in depth: the earlier in
    // the list must be drawn first. A pair is taken in one tile only, the
    // first of the tiles both touch.
    for (std::uint32_t t = 0; t < tileCount && !tooManyTies_; ++t) {
        const auto first = tileEntries_.begin() + tileStart_[t], last = tileEntries_.begin() + tileStart_[t + 1];
        if (last - first < 2)
            continue;
        std::sort(first, last, [&](std::uint32_t a, std::uint32_t b) {
            return run[a].nearDepth < run[b].nearDepth || (run[a].nearDepth == run[b].nearDepth && a < b);
        });
        const int tx = static_cast<int>(t % tiles), ty = static_cast<int>(t / tiles);
        for (auto i = first; i != last && !tooManyTies_; ++i) {
            const Span& a = run[*i];
            const TileRange ra = tilesOf(a);
            for (auto j = i + 1; j != last && run[*j].nearDepth <= a.farDepth; ++j) {
                const Span& b = run[*j];
                if (!rectanglesMeet(a, b))
                    continue;
                const TileRange rb = tilesOf(b);
                if (std::max(ra.x0, rb.x0) != tx || std::max(ra.y0, rb.y0) != ty || apart(a, b))
                    continue;
                tie(std::min(*i, *j), std::max(*i, *j));
            }
        }
    }
}

void DrawOrder::arrange(const std::vector<Span>& run, std::vector<std::uint32_t>& out)
{
    const std::uint32_t count = static_cast<std::uint32_t>(run.size());
    if (count < 2) {
        for (const Span& s : run)
            out.push_back(s.item);
        return;
    }

    edgeFrom_.clear();
    edgeTo_.clear();
    roomFor(edgeFrom_, 4 * std::size_t{count});
    roomFor(edgeTo_, 4 * std::size_t{count});
    tooManyTies_ = false;
    tieLimit_ = kTiesPerSpan * std::size_t{count} + std::size_t{kFewSpans} * kFewSpans;
    if (count <= kFewSpans)
        tieEveryPair(run);
    else
        tieByTiles(run);
    if (tooManyTies_) {
        // Objects piled on one another: each would wait for a crowd of
        // others, and ordering them would cost more than it saves.
        for (const Span& s : run)
            out.push_back(s.item);
        return;
    }

    // The edges by their earlier span; how many earlier spans each waits for.
    roomFor(edgeStart_, count + 1);
    roomFor(waiting_, count);
    edgeStart_.assign(count + 1, 0);
    waiting_.assign(count, 0);
    for (std::size_t e = 0; e < edgeFrom_.size(); ++e) {
        ++edgeStart_[edgeFrom_[e] + 1];
        ++waiting_[edgeTo_[e]];
    }
    for (std::uint32_t i = 0; i < count; ++i)
        edgeStart_[i + 1] += edgeStart_[i];
    roomFor(edgeList_, edgeFrom_.size());
    edgeList_.resize(edgeFrom_.size());
    roomFor(tileCursor_, count);
    tileCursor_.assign(edgeStart_.begin(), edgeStart_.end() - 1);
    for (std::size_t e = 0; e < edgeFrom_.size(); ++e)
        edgeList_[tileCursor_[edgeFrom_[e]]++] = edgeTo_[e];

    // Nearest first among the spans no earlier span still holds back,
    // staying with one state while any span of it is ready: each state is
    // then bound about once, as a program that knows its scene would do.
    // The first few states get a queue each, the rest share the last one.
    std::uint32_t keys[kQueues];
    int queues = 0;
    roomFor(queueOf_, count);
    queueOf_.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        int q = 0;
        while (q < queues && keys[q] != run[i].batch)
            ++q;
        if (q == queues) {
            if (queues < kQueues)
                keys[queues++] = run[i].batch;
            else
                q = kQueues - 1;
        }
        queueOf_[i] = static_cast<std::uint8_t>(q);
    }
    auto later = [&](std::uint32_t a, std::uint32_t b) {
        return run[a].nearDepth > run[b].nearDepth || (run[a].nearDepth == run[b].nearDepth && a > b);
    };
    for (int q = 0; q < queues; ++q) {
        roomFor(ready_[q], count);
        ready_[q].clear();
    }
    auto push = [&](std::uint32_t i) {
        std::vector<std::uint32_t>& queue = ready_[queueOf_[i]];
        queue.push_back(i);
        std::push_heap(queue.begin(), queue.end(), later);
    };
    for (std::uint32_t i = 0; i < count; ++i)
        if (waiting_[i] == 0)
            push(i);
    int current = -1;
    for (std::uint32_t placed = 0; placed < count; ++placed) {
        if (current < 0 || ready_[current].empty()) {
            current = -1;
            for (int q = 0; q < queues; ++q)
                if (!ready_[q].empty() && (current < 0 || later(ready_[current].front(), ready_[q].front())))
                    current = q;
        }
        std::vector<std::uint32_t>& queue = ready_[current];
        std::pop_heap(queue.begin(), queue.end(), later);
        const std::uint32_t next = queue.back();
        queue.pop_back();
        out.push_back(run[next].item);
        for (std::uint32_t e = edgeStart_[next]; e < edgeStart_[next + 1]; ++e)
            if (--waiting_[edgeList_[e]] == 0)
                push(edgeList_[e]);
    }
}
