# The shared library must export exactly the operations that plait.h declares
# with PLAIT_API, and the static library must define exactly those as global
# symbols. The expected list is read from the header itself, so a new
# operation is covered as soon as it is declared, and a kernel or table that
# loses its hidden visibility fails here.
#   cmake -DNM=nm -DLIBRARY=libplait.so -DHEADER=plait.h -P check_exports.cmake
file(STRINGS "${HEADER}" declarations REGEX "^PLAIT_API ")
# A declaration without PLAIT_API would be hidden, and missing from both lists.
file(STRINGS "${HEADER}" unmarked REGEX "^[A-Za-z_][A-Za-z0-9_ *]*\\(")
list(FILTER unmarked EXCLUDE REGEX "^(PLAIT_API|typedef) ")
if(unmarked)
  message(FATAL_ERROR "declared in ${HEADER} without PLAIT_API: ${unmarked}")
endif()
set(expected)
foreach(line IN LISTS declarations)
  # The name is the last identifier before the parameter list.
  if(NOT line MATCHES "[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(")
    message(FATAL_ERROR "cannot read the function name in: ${line}")
  endif()
  list(APPEND expected ${CMAKE_MATCH_1})
endforeach()
if(NOT expected)
  message(FATAL_ERROR "no PLAIT_API declaration found in ${HEADER}")
endif()

if(LIBRARY MATCHES "\\.a$")
  set(listing_option --extern-only)
else()
  set(listing_option --dynamic)
endif()
execute_process(COMMAND "${NM}" ${listing_option} --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(exported)
foreach(line IN LISTS lines)
  # "address type name"; the linker's own _init/_fini are not ours.
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
    set(name ${CMAKE_MATCH_1})
    if(NOT name MATCHES "^_(init|fini)$")
      list(APPEND exported ${name})
    endif()
  endif()
endforeach()

list(SORT expected)
list(SORT exported)
set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
set(extra ${exported})
list(REMOVE_ITEM extra ${expected})
if(missing OR extra)
  message(FATAL_ERROR "exported symbols differ from plait.h\n  missing: ${missing}\n  extra: ${extra}")
endif()
list(JOIN exported " " names)
message(STATUS "exports exactly: ${names}")
