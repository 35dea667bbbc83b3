# What the engine links, one line per package. Read by our own build, where
# each line finds the package and links the engine with the targets after
# LINK, and by BrasslarkConfig.cmake in an installed package, where each line
# finds the package again for the game that asked for Brasslark.
brasslark_dependency(SFML 2.5 COMPONENTS graphics window system audio LINK sfml-graphics sfml-window sfml-system sfml-audio)
brasslark_dependency(OpenGL LINK OpenGL::GL)
brasslark_dependency(X11 LINK X11::X11)
brasslark_dependency(assimp LINK assimp::assimp)
brasslark_dependency(OpenAL LINK OpenAL::OpenAL)
