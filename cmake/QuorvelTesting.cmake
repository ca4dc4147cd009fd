# quorvel_add_test(<name> SOURCES <files...> [LIBS <targets...>] [QT] [LABELS <labels...>])
#
# Declares one GoogleTest executable and registers its cases with CTest.
# QT: link the shared Qt test main (QApplication on the offscreen platform and
#     the coroutine helpers of tests/support); otherwise GoogleTest's own main.
include(GoogleTest)
find_package(GTest REQUIRED)

function(quorvel_add_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock)
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE quorvel_test_support)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 30
    PROPERTIES LABELS "${ARG_LABELS}"
    DISCOVERY_MODE PRE_TEST)
endfunction()
