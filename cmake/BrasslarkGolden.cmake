# Golden-frame tests for a game's CTest suite. Comes with find_package(Brasslark)
# and with add_subdirectory of the repository.
#
#   brasslark_golden_test(NAME
#     PROGRAM <target or path> STEPS <n> FRAMES <name@step>... GOLDEN <folder>
#     [SCRIPT <file> | REPLAY <file>] [WORKDIR <folder>] [ARGS <argument>...]
#     [CHANNEL <0..255>] [PIXELS <count>] [SEED <n>] [TIMEOUT <seconds>]
#     [HEADLESS] [LABELS <label>...])
#
# adds the test NAME, which runs the program from WORKDIR (default: the
# current source folder) fast for STEPS steps, its input from SCRIPT or
# REPLAY, and compares each frame with GOLDEN/<name>.png. Relative paths are
# taken from the current source folder. A failing frame leaves
# <name>.actual.png and <name>.diff.png in the build folder's golden/NAME/.
# To write the goldens: BRASSLARK_UPDATE_GOLDEN=1 ctest -R NAME, then look
# at them before committing them.
#
# The program needs an X display; BRASSLARK_GOLDEN_LAUNCHER, when set, is a
# command put before brasslark-golden (such as `xvfb-run -a`). With HEADLESS
# it needs none: the game runs with BRASSLARK_HEADLESS=1 and draws off
# screen, the same pixels as in a window, and no launcher is put before it.
function(brasslark_golden_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "HEADLESS"
    "PROGRAM;STEPS;GOLDEN;SCRIPT;REPLAY;WORKDIR;CHANNEL;PIXELS;SEED;TIMEOUT" "FRAMES;ARGS;LABELS")
  foreach(needed PROGRAM STEPS FRAMES GOLDEN)
    if(NOT arg_${needed})
      message(FATAL_ERROR "brasslark_golden_test(${name}): ${needed} is needed")
    endif()
  endforeach()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "brasslark_golden_test(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(arg_SCRIPT AND arg_REPLAY)
    message(FATAL_ERROR "brasslark_golden_test(${name}): SCRIPT and REPLAY do not go together")
  endif()

  if(TARGET ${arg_PROGRAM})
    set(program $<TARGET_FILE:${arg_PROGRAM}>)
    # Built with the engine from source (add_subdirectory), the command is
    # built only for the games that test with it.
    get_target_property(command_target Brasslark::golden ALIASED_TARGET)
    if(command_target)
      add_dependencies(${arg_PROGRAM} ${command_target})
    endif()
  else()
    get_filename_component(program "${arg_PROGRAM}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT arg_WORKDIR)
    set(arg_WORKDIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  get_filename_component(workdir "${arg_WORKDIR}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(golden "${arg_GOLDEN}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})

  set(command --program ${program} --workdir ${workdir} --steps ${arg_STEPS} --golden ${golden}
    --out ${CMAKE_CURRENT_BINARY_DIR}/golden/${name})
  foreach(input SCRIPT REPLAY)
    if(arg_${input})
      string(TOLOWER ${input} option)
      get_filename_component(file "${arg_${input}}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND command --${option} ${file})
    endif()
  endforeach()
  foreach(frame IN LISTS arg_FRAMES)
    list(APPEND command --frame ${frame})
  endforeach()
  foreach(argument IN LISTS arg_ARGS)
    list(APPEND command --arg ${argument})
  endforeach()
  foreach(setting CHANNEL PIXELS SEED TIMEOUT)
    if(DEFINED arg_${setting})
      string(TOLOWER ${setting} option)
      list(APPEND command --${option} ${arg_${setting}})
    endif()
  endforeach()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()

  if(arg_HEADLESS)
    # No X server at all: the game draws off screen, the same pixels as in a window.
    add_test(NAME ${name} COMMAND $<TARGET_FILE:Brasslark::golden> ${command})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT BRASSLARK_HEADLESS=1)
  else()
    add_test(NAME ${name} COMMAND ${BRASSLARK_GOLDEN_LAUNCHER} $<TARGET_FILE:Brasslark::golden> ${command})
  endif()
  # brasslark-golden stops the game at its own timeout, and says so.
  math(EXPR ctest_timeout "${arg_TIMEOUT} + 30")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ctest_timeout})
  if(arg_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
  endif()
endfunction()
