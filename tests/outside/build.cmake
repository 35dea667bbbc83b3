# Builds the outside game project in tests/outside the two ways a game can
# take the engine, as the outside-project tests need it:
#   cmake -DMODE=installed|subdirectory -DSOURCE=repo -DBUILD=build-dir
#         -DWORK=scratch-dir -DCXX=compiler -P build.cmake
# installed: `cmake --install` of the already-built BUILD into WORK/prefix
# (not the prefix BUILD was configured with), and the game finds it there
# with find_package.
# subdirectory: the game's build adds SOURCE with add_subdirectory, which
# must build the engine and nothing else of ours.
cmake_minimum_required(VERSION 3.21)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}\nfailed (${status}):\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
if(MODE STREQUAL "installed")
  run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix)
  # The engine's fonts, example models, images and sounds, with their
  # licences, come with the package, laid out as in the repository.
  file(GLOB fonts RELATIVE ${SOURCE} ${SOURCE}/fonts/*)
  file(GLOB_RECURSE examples RELATIVE ${SOURCE} ${SOURCE}/assets/* ${SOURCE}/examples/media/*)
  foreach(file ${fonts} ${examples})
    if(NOT EXISTS ${WORK}/prefix/share/brasslark/${file})
      message(FATAL_ERROR "cmake --install put no share/brasslark/${file} under the prefix")
    endif()
  endforeach()
  set(engine -DCMAKE_PREFIX_PATH=${WORK}/prefix)
elseif(MODE STREQUAL "subdirectory")
  set(engine -DBRASSLARK_ROOT=${SOURCE})
else()
  message(FATAL_ERROR "MODE must be installed or subdirectory")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE}/tests/outside -B ${WORK}/build -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_CXX_COMPILER=${CXX} ${engine})
run(${CMAKE_COMMAND} --build ${WORK}/build -j 2)

if(MODE STREQUAL "subdirectory")
  foreach(ours brasslark tests examples bench make_assets)
    if(EXISTS ${WORK}/build/brasslark/${ours})
      message(FATAL_ERROR "add_subdirectory built ${ours}, which nobody asked for")
    endif()
  endforeach()
endif()
message(STATUS "built ${WORK}/build/mygame")
