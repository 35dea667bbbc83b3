# What the engine links, one line per package. Read by our own build, where
# each line finds the package and links the engine with the targets after
# LINK, and by BrasslarkConfig.cmake in an installed package, where each line
# finds the package again for the game that asked for Brasslark.
brasslark_dependency(SFML 2.5 COMPONENTS graphics window system audio LINK sfml-graphics sfml-window sfml-system sfml-audio)
brasslark_dependency(OpenGL LINK OpenGL::GL)
# Headless frames: Mesa's surfaceless EGL, and FreeType for the 2D layer's
# text drawn without SFML's window contexts.
brasslark_dependency(OpenGL COMPONENTS EGL LINK OpenGL::EGL)
brasslark_dependency(Freetype LINK Freetype::Freetype)
brasslark_dependency(X11 LINK X11::X11)
brasslark_dependency(assimp LINK assimp::assimp)
brasslark_dependency(OpenAL LINK OpenAL::OpenAL)
# CMake's OpenAL module names its target only from 3.25 on.
if(NOT TARGET OpenAL::OpenAL)
  add_library(OpenAL::OpenAL INTERFACE IMPORTED)
  set_target_properties(OpenAL::OpenAL PROPERTIES
    INTERFACE_LINK_LIBRARIES "${OPENAL_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${OPENAL_INCLUDE_DIR}")
endif()
# Bullet, through CMake's own find module, which names no target.
brasslark_dependency(Bullet LINK Bullet::Bullet)
if(NOT TARGET Bullet::Bullet)
  add_library(Bullet::Bullet INTERFACE IMPORTED)
  set_target_properties(Bullet::Bullet PROPERTIES
    INTERFACE_LINK_LIBRARIES "${BULLET_LIBRARIES}"
    INTERFACE_INCLUDE_DIRECTORIES "${BULLET_INCLUDE_DIRS}")
endif()
