# Shell and sign-in UI tests

# The single-instance guard, with the other shell tests.
target_sources(shell_ui_tests PRIVATE app/core/single_instance/single_instance_test.cpp)

# The sign-in screens inside the app shell, against quorvel-service.
quorvel_add_test(sign_in_flow_tests QT SERVICE
  SOURCES app/sign_in_flow_test.cpp
  LIBS quorvel_app_lib)

# Buying VIP time in the app shell, against quorvel-service.
quorvel_add_test(subscription_flow_tests QT SERVICE
  SOURCES app/subscription_flow_test.cpp
  LIBS quorvel_app_lib)

# The profile tab in the app shell, against quorvel-service.
quorvel_add_test(profile_flow_tests QT SERVICE
  SOURCES app/profile_flow_test.cpp
  LIBS quorvel_app_lib)

# Reporting a problem in the app shell, against quorvel-service and its storage.
quorvel_add_test(feedback_flow_tests QT SERVICE
  SOURCES app/feedback_flow_test.cpp
  LIBS quorvel_app_lib)

# Screenshots of the shell's screens (scripts/screenshots runs it under Xvfb).
add_executable(quorvel_screenshots ${PROJECT_SOURCE_DIR}/tools/screenshots/screenshot_tour.cpp)
target_link_libraries(quorvel_screenshots PRIVATE quorvel_app_lib Qt6::Test)
target_compile_definitions(quorvel_screenshots PRIVATE QUORVEL_VERSION="${PROJECT_VERSION}")

# Start-up benchmark of the real binary (scripts/bench-start; never run by ctest).
add_executable(start_bench e2e/start_bench.cpp)
target_link_libraries(start_bench PRIVATE Qt6::Core)

# The web screens and the about screen against quorvel-service, with a
# recording web view.
quorvel_add_test(web_screens_tests QT SERVICE
  SOURCES app/features/web/web_screens_test.cpp
  LIBS quorvel_app_lib)
