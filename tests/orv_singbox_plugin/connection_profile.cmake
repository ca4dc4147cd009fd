# The profile repository, subscription downloads and the connection (included
# from tests/CMakeLists.txt; paths are relative to tests/). These suites use
# the real core library beside the test binary.
# cpp-httplib for the local HTTP server: Debian ships the compiled library
# without a CMake package file.
find_package(httplib QUIET)
if(NOT TARGET httplib::httplib)
  find_library(CPP_HTTPLIB_LIBRARY cpp-httplib REQUIRED)
  add_library(httplib::httplib UNKNOWN IMPORTED)
  set_target_properties(httplib::httplib PROPERTIES IMPORTED_LOCATION "${CPP_HTTPLIB_LIBRARY}"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
endif()

quorvel_add_test(profile_repository_tests QT CORE
  SOURCES
    orv_singbox_plugin/support/profile_fixture.h
    orv_singbox_plugin/features/profile/profile_repository_test.cpp
    orv_singbox_plugin/features/profile/subscription_http_client_test.cpp
  LIBS orv_singbox_plugin httplib::httplib)

quorvel_add_test(connection_tests QT CORE
  SOURCES
    orv_singbox_plugin/support/profile_fixture.h
    orv_singbox_plugin/features/connection/connection_test.cpp
  LIBS orv_singbox_plugin)

quorvel_add_test(plugin_bootstrap_tests QT CORE
  SOURCES orv_singbox_plugin/bootstrap_test.cpp
  LIBS quorvel_app_lib)

# Benchmark: built with the tests, run by scripts/bench-connection (never by ctest).
add_executable(connection_bench bench/connection_bench.cpp)
target_link_libraries(connection_bench PRIVATE orv_singbox_plugin Qt6::Network)
target_include_directories(connection_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
add_dependencies(connection_bench core)

quorvel_add_test(proxy_tests QT CORE
  SOURCES
    orv_singbox_plugin/support/profile_fixture.h
    orv_singbox_plugin/features/proxy/active_proxy_test.cpp
    orv_singbox_plugin/features/proxy/active_proxy_core_test.cpp
  LIBS quorvel_app_lib libcore_peers)

# Node entries, registration answers, the connection document (golden files
# in tests/app/features/home/golden; QUORVEL_UPDATE_GOLDEN=1 rewrites them)
# and its run through the real core and local ss-server/trojan peers.
quorvel_add_test(connection_flow_tests QT CORE
  SOURCES app/features/home/connection_document_test.cpp
  LIBS quorvel_app_lib libcore_peers)
target_compile_definitions(connection_flow_tests PRIVATE QUORVEL_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")

# Benchmark: built with the tests, run by scripts/bench-connection (never by ctest).
add_executable(connection_document_bench bench/connection_document_bench.cpp)
target_link_libraries(connection_document_bench PRIVATE quorvel_app_lib)
target_include_directories(connection_document_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The connect flow end to end (quorvel-service, the real core, ss-server and
# trojan). The flow listens on the fixed mixed port 12334: one case at a time.
quorvel_add_test(connection_orchestrator_tests QT SERVICE CORE
  SOURCES
    app/features/home/connection_world.h
    app/features/home/vpn_connection_provider_test.cpp
    app/features/home/home_screen_test.cpp
    app/features/account/account_screens_test.cpp
  LIBS quorvel_app_lib libcore_peers
  LOCK mixed_port_12334)
