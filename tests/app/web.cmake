# The web view: its address rules and the loading of the engine module.
add_library(web_module_without_factory MODULE app/core/web/module_without_factory.cpp)
set_target_properties(web_module_without_factory PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/web_modules)
quorvel_add_test(web_view_tests QT
  SOURCES
    app/core/web/web_view_test.cpp
    app/core/web/engine_web_views_test.cpp
  LIBS quorvel_app_lib)
target_compile_definitions(web_view_tests PRIVATE
  QUORVEL_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
  WEB_MODULE_WITHOUT_FACTORY="$<TARGET_FILE:web_module_without_factory>")
add_dependencies(web_view_tests web_module_without_factory)

# The web views over the real engine, opened from beside the test as the app
# opens it. Chromium's processes take both cores: one case at a time.
quorvel_add_test(web_engine_tests QT SERIAL
  SOURCES app/core/web/web_engine_test.cpp
  LIBS quorvel_app_lib Qt6::Test)
add_dependencies(web_engine_tests quorvel_web_engine)

# The first web view's cost (scripts/bench-web; never run by ctest).
add_executable(web_view_bench bench/web_view_bench.cpp)
target_link_libraries(web_view_bench PRIVATE quorvel_app_lib)
add_dependencies(web_view_bench quorvel_web_engine)

# The invitation screen over the real engine and quorvel-service's own page.
quorvel_add_test(web_invite_tests QT SERVICE SERIAL
  SOURCES app/features/web/invite_page_test.cpp
  LIBS quorvel_app_lib)
add_dependencies(web_invite_tests quorvel_web_engine)
