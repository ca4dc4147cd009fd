# The Windows cross build (QUORVEL_WINDOWS_PARTS; scripts/build-windows with
# cmake/toolchains/x86_64-w64-mingw32.cmake): what needs neither Qt nor
# OpenSSL.
#   orv_singbox_plugin_plugin.dll   the platform plug-in (one export)
#   quorvel_plugin_host             the host side that loads it (LoadLibraryW)
#   quorvel_system_proxy            WinINET's proxy settings and their record
#   quorvel_atomic_file             user-only files (ACLs)
#   tests/windows                   the probes that wine_probe_tests runs under Wine
#   win32_compile_check             a compile check (-fsyntax-only) of the Win32 code
#                                   that only programs needing Qt or OpenSSL link
if(NOT WIN32)
  message(FATAL_ERROR "QUORVEL_WINDOWS_PARTS builds for Windows: configure with "
                      "-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake")
endif()

# Header-only libraries of the build machine: each one's own folder is linked
# into the build tree, never the whole /usr/include (its C library headers
# would take the place of mingw-w64's).
set(QUORVEL_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
function(quorvel_host_headers folder header)
  find_path(QUORVEL_HOST_${folder}_DIR ${header} NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(MAKE_DIRECTORY ${QUORVEL_HOST_HEADERS}/${folder})
  foreach(entry ${ARGN})
    file(CREATE_LINK ${QUORVEL_HOST_${folder}_DIR}/${entry} ${QUORVEL_HOST_HEADERS}/${folder}/${entry}
         SYMBOLIC)
  endforeach()
endfunction()
quorvel_host_headers(json nlohmann/json.hpp nlohmann)
quorvel_host_headers(asio asio.hpp asio.hpp asio)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${QUORVEL_HOST_HEADERS}/json)

add_subdirectory(platform/atomic_file)
add_subdirectory(platform/dynamic_library)
add_subdirectory(platform/plugin_host)
add_subdirectory(platform/system_proxy)
add_subdirectory(orv_singbox_plugin/native_plugin)
add_subdirectory(tests/windows)

# Win32 branches of units that are linked only into the app (Qt) or the core
# library (OpenSSL): each is compiled as far as -fsyntax-only goes, again
# whenever it or a header it includes changes. The units themselves include
# neither Qt nor OpenSSL.
set(QUORVEL_WIN32_CHECKED_UNITS
  platform/elevation/elevation_check.cpp
  platform/elevation/tun_privilege_check.cpp
  platform/device_data/device_data_win32.cpp
  platform/autostart/autostart_win32.cpp
  orv_singbox_plugin/core/logger/log_time.cpp
  libcore/src/box_logger.cpp
  libcore/src/config/config_file.cpp
  libcore/src/inbound/mixed_inbound.cpp
  libcore/src/io/socket_io.cpp
  libcore/src/io/egress.cpp
  libcore/src/tun/wintun_device.cpp
)
# As libcore/CMakeLists.txt builds the core for Windows.
set(flags -std=c++20 -Wall -Wextra -DASIO_STANDALONE -DASIO_NO_DEPRECATED -D_WIN32_WINNT=0x0A00
  -I${PROJECT_SOURCE_DIR} -I${PROJECT_SOURCE_DIR}/libcore/include -I${PROJECT_SOURCE_DIR}/libcore/src
  -isystem ${QUORVEL_HOST_HEADERS}/json -isystem ${QUORVEL_HOST_HEADERS}/asio)
set(stamps)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/win32-compile-check)
foreach(unit ${QUORVEL_WIN32_CHECKED_UNITS})
  string(MAKE_C_IDENTIFIER ${unit} name)
  set(stamp ${CMAKE_BINARY_DIR}/win32-compile-check/${name}.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_CXX_COMPILER} ${flags} -fsyntax-only -MD -MF ${stamp}.d -MT ${stamp}
            ${PROJECT_SOURCE_DIR}/${unit}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${PROJECT_SOURCE_DIR}/${unit}
    DEPFILE ${stamp}.d
    COMMENT "Win32 compile check: ${unit}"
    VERBATIM)
  list(APPEND stamps ${stamp})
endforeach()
add_custom_target(win32_compile_check ALL DEPENDS ${stamps})
