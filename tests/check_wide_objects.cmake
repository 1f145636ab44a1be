# An object built with wider instructions than the baseline (*_avx2) defines
# no global or weak symbol but its own kernels, all named *_avx2. A shared
# inline function or template instance would be a weak symbol, and the
# linker could keep its AVX2 copy for every caller, the SSE2 kernels' and the
# detector's included, on a processor without AVX2.
#   cmake -DNM=nm -DOBJECTS="a.o|b.o" -P check_wide_objects.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)
set(found "")
foreach(object IN LISTS objects)
  if(NOT object MATCHES "_avx2\\.cpp\\.o(bj)?$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND "${NM}" --defined-only --extern-only "${object}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$" AND NOT CMAKE_MATCH_1 MATCHES "_avx2$")
      get_filename_component(name "${object}" NAME)
      string(APPEND found "\n  ${name}: ${line}")
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no *_avx2 object among: ${OBJECTS}")
endif()
if(found)
  message(FATAL_ERROR "symbols an AVX2 object shares with the rest of the library:${found}")
endif()
message(STATUS "the ${checked} AVX2 objects define only their own kernels")
