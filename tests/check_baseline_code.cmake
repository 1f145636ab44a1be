# The code that runs before the processor level is known holds no instruction
# the level ladder detects (SSE3 onwards, POPCNT, AES, XSAVE, AVX in every
# encoding), whatever flags the build was given: dispatch/CMakeLists.txt
# builds these files for the x86-64 baseline.
#   cmake -DOBJDUMP=objdump -DOBJECTS="a.o|b.o" -P check_baseline_code.cmake
cmake_minimum_required(VERSION 3.25)
set(detector_files cpu_level cpu_probe_x86 entry_points install state tables)
string(REPLACE "|" ";" objects "${OBJECTS}")
set(forbidden_mnemonic
  "^(v|lddqu|movddup|movs[hl]dup|h(add|sub)p|addsubp|fisttp|pshufb|palignr|ph(add|sub)|pabs|psign"
  "|pmaddubsw|pmulhrsw|pblend|blendv?p|p(min|max)(sb|sd|uw|ud)|pmulld|pmuldq|ptest|pextr[bdq]"
  "|pinsr[bdq]|pmov[sz]x|packusdw|pcmp(eq|gt)q|pcmp[ei]str|round[ps]|dpp|insertps|extractps"
  "|movntdqa|mpsadbw|phminposuw|crc32|popcnt|aes|pclmul|xsave|xrstor)")
string(JOIN "" forbidden_mnemonic ${forbidden_mnemonic})
set(checked 0)
set(found "")
foreach(object IN LISTS objects)
  get_filename_component(name "${object}" NAME)
  string(REGEX REPLACE "\\.cpp\\.o(bj)?$" "" name "${name}")
  if(NOT name IN_LIST detector_files)
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${object}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9a-f]+:\t([a-z0-9]+)(.*)$")
      set(mnemonic ${CMAKE_MATCH_1})
      if(mnemonic MATCHES "${forbidden_mnemonic}" OR CMAKE_MATCH_2 MATCHES "%[yz]mm|%k[0-7]")
        string(APPEND found "\n  ${name}: ${line}")
      endif()
    endif()
  endforeach()
endforeach()
list(LENGTH detector_files expected)
if(NOT checked EQUAL expected)
  message(FATAL_ERROR "found ${checked} of the ${expected} detector objects in: ${OBJECTS}")
endif()
if(found)
  message(FATAL_ERROR "instructions beyond the x86-64 baseline:${found}")
endif()
message(STATUS "the ${checked} detector objects stay within the x86-64 baseline")
