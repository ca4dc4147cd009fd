# The Debian package of the client (scripts/package; target quorvel_deb).
#
# The executable and the modules it opens by full path from its own folder
# (the proxy core, the platform plug-in, the web engine module), the tunnel
# helper beside the core and the deployment settings go to the private folder
# /usr/lib/quorvel; /usr/bin/quorvel is a link to the executable (the program
# finds its folder through /proc/self/exe, so through the link). Then the menu
# entry, the icon in the hicolor sizes (made at build time from
# app/assets/images/app_icon.png), the AppStream metainfo, the manual page and
# the documents Debian asks for. Nothing else of the tree is installed: not
# the reference service, the tests or the benchmarks.

include(GNUInstallDirs)

set(QUORVEL_RELEASE_DATE "2026-12-16" CACHE STRING "Release date of this version (YYYY-MM-DD)")
set(QUORVEL_HOMEPAGE "https://www.example.com" CACHE STRING "The product's web site, named by the package")
# The deployment settings the package ships. The demo file talks to the local
# reference service only; a release names its production file here.
set(QUORVEL_PACKAGE_DEPLOYMENT "${PROJECT_SOURCE_DIR}/config/demo.json" CACHE FILEPATH
    "Deployment settings installed as /usr/lib/quorvel/deployment.json")

string(SUBSTRING "${QUORVEL_RELEASE_DATE}" 0 4 QUORVEL_COPYRIGHT_YEAR)
# The changelog's date, in the form Debian's changelog asks for.
execute_process(COMMAND date -u -R -d "${QUORVEL_RELEASE_DATE} 00:00:00"
                OUTPUT_VARIABLE QUORVEL_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

# /usr/lib/quorvel on every architecture: a private folder in Debian's sense.
set(QUORVEL_PRIVATE_DIR lib/quorvel)

set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Quorvel Packaging <packaging@quorvel.example.com>")

# --- what the package holds ---------------------------------------------------

set(packaging ${PROJECT_SOURCE_DIR}/packaging/linux)
set(generated ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${generated})

install(TARGETS quorvel_app quorvel-tun-helper
        RUNTIME DESTINATION ${QUORVEL_PRIVATE_DIR})
# Modules are opened, never run: not executable (Debian's rule for shared objects).
install(TARGETS core orv_singbox_plugin_plugin quorvel_web_engine
        LIBRARY DESTINATION ${QUORVEL_PRIVATE_DIR}
                PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Nothing installed looks for a library through a search path: the modules are
# opened by full path and link only system libraries.
set_target_properties(quorvel_app quorvel-tun-helper core orv_singbox_plugin_plugin quorvel_web_engine
                      PROPERTIES INSTALL_RPATH "")
install(FILES ${QUORVEL_PACKAGE_DEPLOYMENT} DESTINATION ${QUORVEL_PRIVATE_DIR} RENAME deployment.json)
# The link is relative, so that a package unpacked elsewhere (dpkg -x) runs too.
file(CREATE_LINK ../lib/quorvel/quorvel ${generated}/quorvel SYMBOLIC)
install(FILES ${generated}/quorvel DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${packaging}/com.quorvel.Quorvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${packaging}/com.quorvel.Quorvel.metainfo.xml.in ${generated}/com.quorvel.Quorvel.metainfo.xml @ONLY)
install(FILES ${generated}/com.quorvel.Quorvel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon in every hicolor size, scaled from the one source picture.
set(QUORVEL_ICON_SOURCE ${PROJECT_SOURCE_DIR}/app/assets/images/app_icon.png)
set(QUORVEL_ICON_SIZES 16 22 24 32 48 64 128 256 512)
find_program(QUORVEL_CONVERT convert REQUIRED)  # ImageMagick (scripts/install-deps)
set(icon_files)
foreach(size ${QUORVEL_ICON_SIZES})
  set(icon ${generated}/icons/${size}x${size}/quorvel.png)
  # 8 bits a channel and no time stamps: the same picture gives the same file.
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/icons/${size}x${size}
    COMMAND ${QUORVEL_CONVERT} ${QUORVEL_ICON_SOURCE} -filter Lanczos -resize ${size}x${size} -depth 8 -strip
            -define png:exclude-chunks=date,time PNG32:${icon}
    DEPENDS ${QUORVEL_ICON_SOURCE}
    COMMENT "Icon ${size}x${size}"
    VERBATIM)
  list(APPEND icon_files ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian's documents: the copyright notice, the changelog and the manual page,
# compressed without a time stamp.
configure_file(${packaging}/copyright ${generated}/copyright @ONLY)
configure_file(${packaging}/changelog.in ${generated}/changelog @ONLY)
configure_file(${packaging}/quorvel.1 ${generated}/quorvel.1 @ONLY)
set(gzipped)
foreach(file changelog quorvel.1)
  add_custom_command(OUTPUT ${generated}/${file}.gz
    COMMAND gzip -9 -n -k -f ${generated}/${file}
    DEPENDS ${generated}/${file}
    VERBATIM)
  list(APPEND gzipped ${generated}/${file}.gz)
endforeach()
install(FILES ${generated}/copyright ${generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel)
install(FILES ${generated}/quorvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

add_custom_target(quorvel_package_files DEPENDS ${icon_files} ${gzipped})

# --- the Debian package ---------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUORVEL_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Quorvel accelerator service")
# (the summary is the synopsis line; this is the text below it)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvel connects this computer through the nodes of the Quorvel
accelerator service: sign in, pick a region or automatic matching, and
connect. It sets the desktop's proxy settings, or in TUN mode routes all
traffic through a tunnel device set up by a small privileged helper. It
lives in the system tray and can start with the desktop session.")
# Library dependencies come from the programs and modules themselves, the
# private folder included; the rest is what no library names: the fonts of the
# Chinese texts and the region flags, the country database of the fast mode,
# the GNOME proxy settings' schema, setcap for the tunnel helper's right, and
# Qt WebEngine's helper process, which the web module starts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# (dpkg-shlibdeps runs in the staged tree: the folder as the package has it.)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/${QUORVEL_PRIVATE_DIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-noto-cjk, fonts-noto-color-emoji, geoip-database, gsettings-desktop-schemas, libcap2-bin, libqt6webenginecore6-bin")
# kreadconfig5/kwriteconfig5 for the KDE proxy settings (a KDE desktop has them).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libkf5config-bin")
# No postrm of our own (nothing to undo). CPack writes one that runs ldconfig,
# as it does for any shared object under /usr/lib; for the private folder that
# is needless but harmless (lintian: maintscript-calls-ldconfig).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)

# The package itself, made again only when something in it changed. Its path
# stays in the cache for scripts/package.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(QUORVEL_DEB ${CPACK_PACKAGE_DIRECTORY}/quorvel_${PROJECT_VERSION}_${deb_arch}.deb CACHE INTERNAL "The Debian package")
add_custom_command(OUTPUT ${QUORVEL_DEB}
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -B ${CPACK_PACKAGE_DIRECTORY}
  DEPENDS quorvel_app quorvel-tun-helper core orv_singbox_plugin_plugin quorvel_web_engine quorvel_package_files
          $<TARGET_FILE:quorvel_app> $<TARGET_FILE:quorvel-tun-helper> $<TARGET_FILE:core>
          $<TARGET_FILE:orv_singbox_plugin_plugin> $<TARGET_FILE:quorvel_web_engine>
          ${QUORVEL_PACKAGE_DEPLOYMENT} ${icon_files} ${gzipped} ${packaging}/com.quorvel.Quorvel.desktop
          ${generated}/com.quorvel.Quorvel.metainfo.xml ${generated}/copyright ${packaging}/postinst
          ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  COMMENT "Debian package ${QUORVEL_DEB}"
  VERBATIM)
add_custom_target(quorvel_deb DEPENDS ${QUORVEL_DEB})
