# The session, sign-in, VIP and check-in logic (against quorvel-service on
# loopback) and the credential store adaptor.
quorvel_add_test(auth_tests QT
  SOURCES
    app/core/network/session_store_test.cpp
    app/features/auth/user_test.cpp
    app/features/auth/auth_test.cpp
    app/features/profile/vip_status_test.cpp
  LIBS quorvel_app_lib)
target_compile_definitions(auth_tests PRIVATE
  QUORVEL_SERVICE_BINARY="$<TARGET_FILE:quorvel-service>"
  QUORVEL_DEMO_SETTINGS="${PROJECT_SOURCE_DIR}/config/demo.json")
add_dependencies(auth_tests quorvel-service)
