# Tests of the installation identity, the API client (against quorvel-service
# on loopback), the plug-in host and the platform-version plug-in; the fuzz
# target of envelope parsing and its corpus replay; the API benchmark.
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

# Envelope parsing and decryption under arbitrary input. With clang and
# -DQUORVEL_FUZZ=ON, api_envelope_fuzz is the libFuzzer target; every build
# replays the small corpus through the same entry point.
set(QUORVEL_ENVELOPE_FUZZ_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/fuzz/api_envelope_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/app/core/network/api_envelope.cpp
  ${PROJECT_SOURCE_DIR}/app/core/network/api_response.cpp
  ${PROJECT_SOURCE_DIR}/app/core/network/crypto_util.cpp
  ${PROJECT_SOURCE_DIR}/orv_singbox_plugin/core/utils/json_lenient.cpp
  ${PROJECT_SOURCE_DIR}/common/json/json_reader.cpp)
add_executable(api_envelope_fuzz_replay ${QUORVEL_ENVELOPE_FUZZ_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/fuzz/replay_main.cpp)
target_include_directories(api_envelope_fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(api_envelope_fuzz_replay PRIVATE Qt6::Core OpenSSL::Crypto nlohmann_json::nlohmann_json)
add_test(NAME api_envelope_fuzz_corpus
  COMMAND api_envelope_fuzz_replay ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/api_envelope)

option(QUORVEL_FUZZ "Build libFuzzer targets (clang only)" OFF)
if(QUORVEL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(api_envelope_fuzz ${QUORVEL_ENVELOPE_FUZZ_SOURCES})
  target_include_directories(api_envelope_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(api_envelope_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(api_envelope_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(api_envelope_fuzz PRIVATE Qt6::Core OpenSSL::Crypto nlohmann_json::nlohmann_json)
endif()

# Benchmark: built with the tests, run by scripts/bench-api (never by ctest).
add_executable(api_client_bench bench/api_client_bench.cpp)
target_link_libraries(api_client_bench PRIVATE quorvel_app_lib Qt6::Widgets)
