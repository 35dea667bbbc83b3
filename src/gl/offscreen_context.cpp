#include "gl/offscreen_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

namespace offscreen {

namespace {

// GL objects that are not shared (framebuffers) belong to one context: the
// renderers know a context by its number, and a context made after another
// was closed must not pass for it.
std::uint64_t lastId = 0;
thread_local std::uint64_t current = 0;

std::string eglError(const char* what)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
    return std::string(what) + " (EGL error " + code + ")";
}

} // namespace

Context::~Context()
{
    close();
}

bool Context::open(int width, int height, std::string& why)
{
    close();
    // The surfaceless platform needs no X server, Wayland compositor or GPU:
    // with no render node Mesa falls back to llvmpipe, the renderer Xvfb's
    // GLX uses, so the pixels are the same.
    auto getPlatformDisplay
        = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        why = "EGL has no eglGetPlatformDisplayEXT";
        return false;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        why = eglError("no surfaceless EGL display");
        return false;
    }
    display_ = display;
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
        EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_SAMPLES, 0,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
        why = eglError("no EGL configuration with RGBA8, depth 24 and stencil 8");
        close();
        return false;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface_ == EGL_NO_SURFACE) {
        surface_ = nullptr;
        why = eglError("cannot make the off-screen frame");
        close();
        return false;
    }
    // The fixed-function pipeline needs the compatibility profile; 4.5 is
    // what the window asks for.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context_ == EGL_NO_CONTEXT) {
        context_ = nullptr;
        why = eglError("cannot make an OpenGL 4.5 compatibility context");
        close();
        return false;
    }
    width_ = width;
    height_ = height;
    id_ = ++lastId;
    if (!makeCurrent()) {
        why = eglError("cannot make the off-screen context current");
        close();
        return false;
    }
    return true;
}

void Context::close()
{
    EGLDisplay display = display_;
    if (!display)
        return;
    if (eglGetCurrentContext() == static_cast<EGLContext>(context_))
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (current == id_)
        current = 0;
    if (context_)
        eglDestroyContext(display, static_cast<EGLContext>(context_));
    if (surface_)
        eglDestroySurface(display, static_cast<EGLSurface>(surface_));
    // The display stays initialised: EGL shares one per platform in the
    // process, and another frame may still use it.
    context_ = nullptr;
    surface_ = nullptr;
    display_ = nullptr;
    width_ = 0;
    height_ = 0;
    id_ = 0;
}

bool Context::makeCurrent()
{
    if (!context_)
        return false;
    if (eglGetCurrentContext() != static_cast<EGLContext>(context_)
        && eglMakeCurrent(static_cast<EGLDisplay>(display_), static_cast<EGLSurface>(surface_),
               static_cast<EGLSurface>(surface_), static_cast<EGLContext>(context_))
            != EGL_TRUE)
        return false;
    current = id_;
    return true;
}

std::uint64_t Context::currentId()
{
    return current;
}

} // namespace offscreen
