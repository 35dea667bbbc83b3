// A GL context with no window system: Mesa's surfaceless EGL platform and a
// pbuffer of the frame's size. The pbuffer is the context's default
// framebuffer, with a back buffer, 24-bit depth and 8-bit stencil like the
// game's window, so everything that draws into a window draws into it alike.
#pragma once

#include <cstdint>
#include <string>

namespace offscreen {

/// One off-screen frame and its context. Not copyable.
class Context {
public:
    Context() = default;
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    /// Makes the frame and its context and makes it current; false, with
    /// what failed in `why`, when EGL cannot give one.
    bool open(int width, int height, std::string& why);
    /// Releases the context and the frame; nothing when not open.
    void close();
    /// Whether open() succeeded and close() has not been called since.
    bool isOpen() const { return context_ != nullptr; }
    /// Makes the context current on this thread; false when not open.
    bool makeCurrent();
    int width() const { return width_; }    ///< the frame's width in pixels
    int height() const { return height_; }  ///< the frame's height in pixels

    /// A number for the context current on this thread, if one of these:
    /// each open() gets a new one, never reused; 0 when none is current.
    static std::uint64_t currentId();

private:
    std::uint64_t id_ = 0;
    void* display_ = nullptr;
    void* surface_ = nullptr;
    void* context_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

} // namespace offscreen
