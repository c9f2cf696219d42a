# Compares the library's dynamic symbols, both ways, with the names that the
# public header declares for export (every declaration marked HWT_API), and
# checks that the platform's symbols are imported rather than defined.
# Usage: cmake -DNM=nm -DLIBRARY=lib.so -DHEADER=hwtracker.h -P this-file
cmake_minimum_required(VERSION 3.16)

function(dynamic_symbols out_var)
  execute_process(COMMAND ${NM} -D ${ARGN} ${LIBRARY}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" rows "${listing}")
  set(names)
  foreach(row IN LISTS rows)
    # "address type name" for defined symbols, "type name" for undefined.
    if(row MATCHES "([A-Za-z]) ([^ @]+)(@.*)?$")
      set(type ${CMAKE_MATCH_1})
      set(name ${CMAKE_MATCH_2})
      # Version nodes appear as absolute symbols; they are not code or data.
      if(NOT type STREQUAL "A")
        list(APPEND names ${name})
      endif()
    endif()
  endforeach()
  list(SORT names)
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()

dynamic_symbols(defined --defined-only)
dynamic_symbols(undefined --undefined-only)

# The names the header declares for export: the identifier that ends each
# declaration marked HWT_API, before its parameter list or its semicolon.
function(declared_exports out_var)
  file(READ ${HEADER} text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  string(REGEX REPLACE "\n#[^\n]*" "\n" text "${text}")
  # A semicolon would split the matches as a CMake list: end a declaration
  # with its parenthesis instead.
  string(REPLACE ";" "(" text "${text}")
  string(REGEX MATCHALL "HWT_API[^(]*[(]" declarations "${text}")
  set(names)
  foreach(declaration IN LISTS declarations)
    if(NOT declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t\n]*[(]$")
      message(FATAL_ERROR "cannot read the name of: ${declaration}")
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
  endforeach()
  list(SORT names)
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()

declared_exports(expected)
list(LENGTH expected declared_count)
if(declared_count LESS 2)
  message(FATAL_ERROR "${HEADER} declares no exports")
endif()

set(failures)
foreach(name IN LISTS defined)
  if(NOT name IN_LIST expected)
    list(APPEND failures "exported but not declared in the header: ${name}")
  endif()
endforeach()
foreach(name IN LISTS expected)
  if(NOT name IN_LIST defined)
    list(APPEND failures "declared in the header but not exported: ${name}")
  endif()
endforeach()
foreach(name property_get cam_debug_log g_cam_log)
  if(name IN_LIST defined)
    list(APPEND failures "platform symbol defined by the library: ${name}")
  endif()
  if(NOT name IN_LIST undefined)
    list(APPEND failures "platform symbol not imported: ${name}")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " report "${failures}")
  message(FATAL_ERROR "Exported surface differs:\n  ${report}")
endif()
list(LENGTH defined count)
message(STATUS "${count} exported symbols, all declared in ${HEADER}; "
               "platform symbols imported")
