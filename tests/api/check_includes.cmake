# The engine and the diagnostics see the interface's types only: no file in
# engine/ or diag/ includes the header that declares the exported functions,
# so they cannot call an export by mistake.
# Usage: cmake -DSOURCE_DIR=<repository> -P this-file
cmake_minimum_required(VERSION 3.16)

file(GLOB sources ${SOURCE_DIR}/engine/*.h ${SOURCE_DIR}/engine/*.cpp
     ${SOURCE_DIR}/diag/*.h ${SOURCE_DIR}/diag/*.cpp)
set(failures)
foreach(source IN LISTS sources)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]hwtracker\\.h[>\"]")
  if(includes)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    list(APPEND failures "${name} includes hwtracker.h")
  endif()
endforeach()
list(LENGTH sources count)
if(count LESS 10)
  message(FATAL_ERROR "found only ${count} sources in engine/ and diag/")
endif()
if(failures)
  string(REPLACE ";" "\n  " report "${failures}")
  message(FATAL_ERROR "Use hwtracker_types.h instead:\n  ${report}")
endif()
message(STATUS "${count} sources of engine/ and diag/ include only the public types")
