# cmake -DPREFIX=<folder> -P wine_prefix.cmake: stops the Wine server of the
# prefix and removes the folder (links such as dosdevices/z: are removed, not
# followed). The Wine tests' fixture runs it before and after them.
if(NOT PREFIX)
  message(FATAL_ERROR "PREFIX is not set")
endif()
find_program(WINESERVER wineserver PATHS /usr/lib/wine)
if(WINESERVER AND EXISTS ${PREFIX})
  set(ENV{WINEPREFIX} ${PREFIX})
  execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
endif()
file(REMOVE_RECURSE ${PREFIX})
