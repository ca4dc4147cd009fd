# Tests of the installation identity, the API client (against quorvel-service
# on loopback), the plug-in host and the platform-version plug-in; the API
# benchmark. (The envelope's fuzz target is in tests/fuzz.)
find_package(OpenSSL REQUIRED)

quorvel_add_test(identity_tests QT
  SOURCES
    app/core/device/device_info_test.cpp
    app/core/app_info/app_info_test.cpp
  LIBS quorvel_app_lib)

quorvel_add_test(plugin_host_tests QT
  SOURCES
    platform/plugin_host/plugin_host_test.cpp
    orv_singbox_plugin/native_plugin/orv_singbox_plugin_test.cpp
  LIBS quorvel_app_lib orv_singbox_plugin_native)
target_compile_definitions(plugin_host_tests PRIVATE
  QUORVEL_PLUGIN_LIBRARY="$<TARGET_FILE:orv_singbox_plugin_plugin>")
add_dependencies(plugin_host_tests orv_singbox_plugin_plugin)

quorvel_add_test(api_client_tests QT SERVICE
  SOURCES
    app/core/network/api_envelope_test.cpp
    app/core/network/api_client_test.cpp
  LIBS quorvel_app_lib)

# Benchmark: built with the tests, run by scripts/bench-api (never by ctest).
add_executable(api_client_bench bench/api_client_bench.cpp)
target_link_libraries(api_client_bench PRIVATE quorvel_app_lib Qt6::Widgets)
