# The JSON reader (included from tests/CMakeLists.txt; paths are relative to
# tests/): its cases and random sweep against nlohmann's parser. (Its
# differential fuzz target is in tests/fuzz.)
quorvel_add_test(json_reader_tests
  SOURCES common/json/json_reader_test.cpp
  LIBS orv_singbox_plugin)
