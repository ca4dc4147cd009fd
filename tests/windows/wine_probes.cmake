# The Windows parts under Wine: scripts/build-windows cross-builds the plug-in
# DLL and the console probes into build/windows; wine_probe_tests runs them.
# Its cases share one private Wine prefix in the build tree, one after the
# other: the first builds it, the fixture removes it before and after them.
set(QUORVEL_WINDOWS_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/windows CACHE PATH
  "The Windows cross build (scripts/build-windows)")
set(wine_prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix)
add_executable(wine_probe_tests windows/wine_probe_test.cpp)
target_link_libraries(wine_probe_tests PRIVATE GTest::gmock GTest::gtest_main)
target_compile_definitions(wine_probe_tests PRIVATE
  QUORVEL_WINDOWS_BIN="${QUORVEL_WINDOWS_BUILD_DIR}/bin")
gtest_discover_tests(wine_probe_tests
  DISCOVERY_TIMEOUT 30
  DISCOVERY_MODE PRE_TEST
  PROPERTIES
    ENVIRONMENT "QUORVEL_WINE_PREFIX=${wine_prefix}"
    FIXTURES_REQUIRED windows_wine_prefix
    RESOURCE_LOCK windows_wine_prefix
    LABELS windows)
foreach(step setup cleanup)
  add_test(NAME windows_wine_prefix_${step}
    COMMAND ${CMAKE_COMMAND} -DPREFIX=${wine_prefix}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_prefix.cmake)
endforeach()
set_tests_properties(windows_wine_prefix_setup PROPERTIES FIXTURES_SETUP windows_wine_prefix)
set_tests_properties(windows_wine_prefix_cleanup PROPERTIES FIXTURES_CLEANUP windows_wine_prefix)
