# The Debian package (cmake/QuorvelPackage.cmake), made from the release build
# only: its contents, the installed program, lintian and the desktop's
# validators.
if(TARGET quorvel_deb AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize" AND NOT QUORVEL_FUZZ)
  quorvel_add_test(package_tests QT
    SOURCES package/package_test.cpp
    LIBS Qt6::Gui)
  target_compile_definitions(package_tests PRIVATE
    QUORVEL_VERSION="${PROJECT_VERSION}"
    QUORVEL_DEB="${QUORVEL_DEB}")
  add_dependencies(package_tests quorvel_deb)
endif()
