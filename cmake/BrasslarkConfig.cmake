# find_package(Brasslark) in a game's project: finds what the engine links,
# then defines the imported target Brasslark::engine.
include(CMakeFindDependencyMacro)

macro(brasslark_dependency)
  cmake_parse_arguments(_brasslark_dep "" "" "LINK" ${ARGN})
  find_dependency(${_brasslark_dep_UNPARSED_ARGUMENTS})
endmacro()
include("${CMAKE_CURRENT_LIST_DIR}/BrasslarkDependencies.cmake")

include("${CMAKE_CURRENT_LIST_DIR}/BrasslarkTargets.cmake")
