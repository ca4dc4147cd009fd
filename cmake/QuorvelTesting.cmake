# quorvel_add_test(<name> SOURCES <files...> [LIBS <targets...>] [QT] [SERVICE] [CORE] [SERIAL]
#                  [LABELS <labels...>] [LOCK <resource>])
#
# Declares one GoogleTest executable and registers its cases with CTest.
# QT:      link the shared Qt test main (QApplication on the offscreen platform and
#          the coroutine helpers of tests/support); otherwise GoogleTest's own main.
# SERVICE: the suite starts quorvel-service: it is built first, and
#          QUORVEL_SERVICE_BINARY names it.
# CORE:    the suite loads the core library (libcore.so beside the test): it is
#          built first, and LIBCORE_PATH names it.
# SERIAL:  its cases run alone, with no other case at the same time (label
#          "serial"): for suites that take the whole machine.
# LOCK:    its cases never run at the same time as other cases holding the same
#          resource (for example a fixed port).
# Every suite knows the deployment files: QUORVEL_CONFIG_DIR (config/) and
# QUORVEL_DEMO_SETTINGS (config/demo.json).
include(GoogleTest)
find_package(GTest REQUIRED)

function(quorvel_add_test name)
  cmake_parse_arguments(ARG "QT;SERVICE;CORE;SERIAL" "LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock)
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE quorvel_test_support)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    QUORVEL_CONFIG_DIR="${PROJECT_SOURCE_DIR}/config"
    QUORVEL_DEMO_SETTINGS="${PROJECT_SOURCE_DIR}/config/demo.json")
  if(ARG_SERVICE)
    target_compile_definitions(${name} PRIVATE QUORVEL_SERVICE_BINARY="$<TARGET_FILE:quorvel-service>")
    add_dependencies(${name} quorvel-service)
  endif()
  if(ARG_CORE)
    target_compile_definitions(${name} PRIVATE LIBCORE_PATH="$<TARGET_FILE:core>")
    add_dependencies(${name} core)
  endif()
  # No test touches the desktop settings of the machine it runs on: GIO keeps
  # them in memory (the system proxy suite sets a private keyfile instead).
  set(properties ENVIRONMENT "GSETTINGS_BACKEND=memory")
  if(ARG_SERIAL)
    list(APPEND ARG_LABELS serial)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 30
    PROPERTIES ${properties}
    DISCOVERY_MODE PRE_TEST)
endfunction()
