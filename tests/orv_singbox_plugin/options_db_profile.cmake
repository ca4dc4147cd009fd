# Core options, the profile database and the profile parsers (included from
# tests/CMakeLists.txt; paths are relative to tests/).
quorvel_add_test(config_option_tests QT
  SOURCES
    orv_singbox_plugin/features/config_option/optional_range_test.cpp
    orv_singbox_plugin/features/config_option/option_validators_test.cpp
    orv_singbox_plugin/features/config_option/config_options_test.cpp
    orv_singbox_plugin/features/config_option/config_option_notifier_test.cpp
  LIBS orv_singbox_plugin)

quorvel_add_test(database_tests QT
  SOURCES
    orv_singbox_plugin/core/database/app_database_test.cpp
    orv_singbox_plugin/core/database/date_time_column_test.cpp
  LIBS orv_singbox_plugin)

quorvel_add_test(profile_parser_tests QT
  SOURCES
    orv_singbox_plugin/features/profile/link_parser_test.cpp
    orv_singbox_plugin/features/profile/profile_parser_test.cpp
  LIBS orv_singbox_plugin)

# Benchmark: built with the tests, run by scripts/bench-db (never by ctest).
add_executable(database_open_bench bench/database_open_bench.cpp)
target_link_libraries(database_open_bench PRIVATE orv_singbox_plugin Qt6::Core)
