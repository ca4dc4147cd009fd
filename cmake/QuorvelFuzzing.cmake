# quorvel_add_fuzz_target(<name> SOURCES <files...> [LIBS <targets...>] CORPUS <dir> [DICT <file>]
#                         [MAX_LEN <bytes>] [TIMEOUT <seconds>])
#
# Declares one libFuzzer entry point (LLVMFuzzerTestOneInput in SOURCES) over a parser of
# outside input. <name> ends in "_fuzz".
# Every build: <name>_replay, the entry point behind tests/fuzz/replay_main.cpp, and the CTest
#   <name>_corpus, which runs every file of CORPUS through it once.
# -DQUORVEL_FUZZ=ON (clang only; scripts/fuzz configures build/fuzz with clang 19): <name>,
#   the libFuzzer program, too. In that tree every source is compiled with libFuzzer's
#   coverage instrumentation, AddressSanitizer and UndefinedBehaviorSanitizer (a report of
#   either ends the program), so the libraries a target links are searched as deeply as its
#   own files. The umbrella target fuzz_targets builds them all, and only they are built in
#   that tree (the shared core library, for one, does not link there: it refuses the
#   sanitizers' undefined symbols, which a fuzz program would define); fuzz_targets.txt in the
#   build tree lists each with its corpus and its libFuzzer options (for scripts/fuzz):
#   -dict= for DICT, -max_len= for MAX_LEN (the longest input mutations make; without it
#   libFuzzer takes the longest seed, at least 4096), -timeout= for TIMEOUT (default 5): an
#   input that runs longer is a finding, as a crash is. An input takes milliseconds; the
#   bound is far above that and far below the seconds to years a slow path takes, such as a
#   backtracking match of a routing rule.

option(QUORVEL_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(QUORVEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUORVEL_FUZZ needs clang (scripts/fuzz configures clang 19)")
  endif()
  set(QUORVEL_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_compile_options(-fsanitize=fuzzer-no-link ${QUORVEL_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(${QUORVEL_SANITIZE})
  add_custom_target(fuzz_targets)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "")
endif()

function(quorvel_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS;DICT;MAX_LEN;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES OR NOT ARG_CORPUS)
    message(FATAL_ERROR "quorvel_add_fuzz_target(${name}): SOURCES and CORPUS are required")
  endif()
  cmake_path(ABSOLUTE_PATH ARG_CORPUS NORMALIZE)
  set(options "")
  if(ARG_DICT)
    cmake_path(ABSOLUTE_PATH ARG_DICT NORMALIZE)
    string(APPEND options " -dict=${ARG_DICT}")
  endif()
  if(ARG_MAX_LEN)
    string(APPEND options " -max_len=${ARG_MAX_LEN}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 5)
  endif()
  string(APPEND options " -timeout=${ARG_TIMEOUT}")

  # The entry point and its sources, compiled once for both programs.
  add_library(${name}_entry OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_entry PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_entry PUBLIC ${ARG_LIBS})

  if(NOT TARGET quorvel_fuzz_replay_main)
    add_library(quorvel_fuzz_replay_main STATIC ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
  endif()
  add_executable(${name}_replay)
  target_link_libraries(${name}_replay PRIVATE ${name}_entry quorvel_fuzz_replay_main)
  add_test(NAME ${name}_corpus COMMAND ${name}_replay ${ARG_CORPUS})
  set_tests_properties(${name}_corpus PROPERTIES LABELS fuzz TIMEOUT 300)

  if(QUORVEL_FUZZ)
    add_executable(${name})
    target_link_libraries(${name} PRIVATE ${name}_entry)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_targets ${name})
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${name} ${ARG_CORPUS}${options}\n")
  endif()
endfunction()
