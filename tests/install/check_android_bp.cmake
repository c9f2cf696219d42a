# Android.bp cannot be built here, so its lists are compared with the CMake
# build's: the same sources, the same export map, the same public include
# directory and the platform libraries by their device names.
# Usage: cmake -DANDROID_BP=Android.bp -DSOURCES="a.cpp;b.cpp"
#              -DEXPORT_MAP=api/hwtracker.map.txt -P this-file

cmake_minimum_required(VERSION 3.16)

file(READ ${ANDROID_BP} blueprint)
# Comments may mention anything; only the module's text counts.
string(REGEX REPLACE "//[^\n]*" "" blueprint "${blueprint}")

set(failures)

string(REGEX MATCH "srcs: *\\[([^]]*)\\]" srcs_block "${blueprint}")
string(REGEX MATCHALL "\"[^\"]+\"" listed "${CMAKE_MATCH_1}")
string(REPLACE "\"" "" listed "${listed}")
foreach(source IN LISTS SOURCES)
  if(NOT source IN_LIST listed)
    list(APPEND failures "built by CMake but missing from srcs: ${source}")
  endif()
endforeach()
foreach(source IN LISTS listed)
  if(NOT source IN_LIST SOURCES)
    list(APPEND failures "in srcs but not built by CMake: ${source}")
  endif()
endforeach()

foreach(required
    "cc_library_shared *{"
    "vendor: *true"
    "version_script: *\"${EXPORT_MAP}\""
    "export_include_dirs: *\\[ *\"include\" *\\]"
    "\"libcutils\""
    "\"libcorvix_dbg\""
    "\"-Werror\""
    "\"-Wno-format-zero-length\""
    "\"-ffp-contract=off\""
    "\"-fno-exceptions\""
    "\"-fno-rtti\""
    "\"-fvisibility=hidden\""
    "ldflags: *\\[[^]]*\"-Wl,-Bsymbolic-functions\"")
  if(NOT blueprint MATCHES "${required}")
    list(APPEND failures "no match for ${required}")
  endif()
endforeach()
# The device links the real platform libraries, never the host stand-ins.
if(blueprint MATCHES "hostprop|\"host/")
  list(APPEND failures "refers to the host stand-ins")
endif()

if(failures)
  string(REPLACE ";" "\n  " report "${failures}")
  message(FATAL_ERROR "Android.bp differs from the CMake build:\n  ${report}")
endif()
list(LENGTH listed count)
message(STATUS "Android.bp builds the same ${count} sources with the same map")
