# An object built with wider instructions than the baseline (a wide tier's
# *_<tier>.cpp) shares no code in those instructions with the objects built
# without them. A shared inline function or template instance is a weak symbol
# in both, and the linker may keep the wide copy for every caller, the SSE2
# kernels' and the detector's included, on a processor without the wider
# instructions. Nor may an object outside every wide tier hold a wide tier's
# instruction at all (a target attribute or an asm statement would do it).
# (An unoptimised build shares trivial library functions, such as
# integral_constant's conversion, whose copies hold no wide instruction: those
# are harmless.)
#   cmake -DNM=nm -DOBJDUMP=objdump -DOBJECTS="a.o|b.o" -P check_wide_objects.cmake
cmake_minimum_required(VERSION 3.25)

# The wide tiers: the suffix of their source files and what their instructions
# look like in objdump's listing. A new tier adds one pair; anything outside a
# tier's objects counts as outside it, other tiers' objects included.
set(wide_tiers
  avx2 "\tv[a-z0-9]+[ \n]|%ymm"
  avx512 "\tv[a-z0-9]+[ \n]|%ymm|%zmm|%k[0-7]"
)

string(REPLACE "|" ";" objects "${OBJECTS}")

function(defined_symbols object out)
  execute_process(COMMAND "${NM}" --defined-only --extern-only "${object}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

function(disassemble object out)
  execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn ${ARGN} "${object}"
                  OUTPUT_VARIABLE code RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${object}")
  endif()
  set(${out} "${code}" PARENT_SCOPE)
endfunction()

function(tier_of object out)
  set(tier "")
  set(pairs ${wide_tiers})
  while(pairs)
    list(POP_FRONT pairs name pattern)
    if(object MATCHES "_${name}\\.cpp\\.o(bj)?$")
      set(tier ${name})
    endif()
  endwhile()
  set(${out} "${tier}" PARENT_SCOPE)
endfunction()

set(found "")
set(summary "")
set(baseline "")
foreach(object IN LISTS objects)
  tier_of(${object} tier)
  if(NOT tier)
    list(APPEND baseline ${object})
  endif()
endforeach()

set(pairs ${wide_tiers})
while(pairs)
  list(POP_FRONT pairs tier pattern)
  set(inside "")
  set(outside_names "")
  foreach(object IN LISTS objects)
    tier_of(${object} object_tier)
    if(object_tier STREQUAL tier)
      list(APPEND inside ${object})
    else()
      defined_symbols(${object} names)
      list(APPEND outside_names ${names})
    endif()
  endforeach()
  if(NOT inside)
    message(FATAL_ERROR "no *_${tier} object among: ${OBJECTS}")
  endif()
  foreach(object IN LISTS inside)
    defined_symbols(${object} names)
    foreach(name IN LISTS names)
      if(NOT name IN_LIST outside_names)
        continue()
      endif()
      disassemble(${object} code "--disassemble=${name}")
      if(code MATCHES "${pattern}")
        get_filename_component(file "${object}" NAME)
        string(APPEND found "\n  ${tier} code shared by ${file}: ${name}")
      endif()
    endforeach()
  endforeach()
  foreach(object IN LISTS baseline)
    if(RAISED_ISA)
      break()
    endif()
    disassemble(${object} code)
    if(code MATCHES "${pattern}")
      get_filename_component(file "${object}" NAME)
      string(APPEND found "\n  ${tier} code in the baseline object ${file}")
    endif()
  endforeach()
  list(LENGTH inside count)
  string(APPEND summary " ${count} ${tier}")
endwhile()
if(found)
  message(FATAL_ERROR "wide code outside its tier's objects:${found}")
endif()
message(STATUS "the wide objects (${summary} ) share no wide code with any other object")
