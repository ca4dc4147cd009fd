# The JSON reader (included from tests/CMakeLists.txt; paths are relative to
# tests/): its cases and random sweep against nlohmann's parser, and the
# differential fuzz target with the replay of its corpus.
quorvel_add_test(json_reader_tests
  SOURCES common/json/json_reader_test.cpp
  LIBS orv_singbox_plugin)

# With clang and -DQUORVEL_FUZZ=ON, json_reader_fuzz is the libFuzzer target
# (readJson and nlohmann must agree); every build replays its corpus.
set(QUORVEL_JSON_READER_FUZZ_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../fuzz/json_reader_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/common/json/json_reader.cpp)
add_executable(json_reader_fuzz_replay ${QUORVEL_JSON_READER_FUZZ_SOURCES}
  ${CMAKE_CURRENT_LIST_DIR}/../fuzz/replay_main.cpp)
target_include_directories(json_reader_fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(json_reader_fuzz_replay PRIVATE nlohmann_json::nlohmann_json)
add_test(NAME json_reader_fuzz_corpus
  COMMAND json_reader_fuzz_replay ${CMAKE_CURRENT_LIST_DIR}/../fuzz/corpus/json_reader)

if(QUORVEL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(json_reader_fuzz ${QUORVEL_JSON_READER_FUZZ_SOURCES})
  target_include_directories(json_reader_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(json_reader_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(json_reader_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(json_reader_fuzz PRIVATE nlohmann_json::nlohmann_json)
endif()
