# The bytes the tool writes are a file format: for every mode letter, element
# sizes 2, 3, 4, 5, 8 and 16, and lengths around a block of 16 elements and
# across the 16 MiB chunk boundary, the SHA-256 of the tool's output must be
# the one an x86-64 build recorded in format_sums.txt. Every build checks it,
# the cross builds under their emulator. The inputs come from
# plait_stream_gen, which writes the same bytes on every architecture. The
# delta layouts, which no letter writes, go through plait_named_layout on
# the same inputs, each input one buffer.
#   cmake -DPLAIT=plait -DGEN=plait_stream_gen -DNAMED=plait_named_layout
#         -DSUMS=format_sums.txt -DWORK=dir
#         [-DEMULATOR="qemu-aarch64|-L|/usr/aarch64-linux-gnu"] -P check_format.cmake
# With PLAIT_RECORD_FORMAT=1 in the environment (an x86-64 build only) the
# script writes the file instead.
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(MAKE_DIRECTORY "${WORK}")
set(input "${WORK}/in")
set(output "${WORK}/out")
set(chunk 16777216)

set(lines "")
foreach(e 2 3 4 5 8 16)
  math(EXPR block "16 * ${e}")
  math(EXPR below "${block} - 1")
  math(EXPR above "${block} + 1")
  # Three blocks, one whole element and a tail; then a full chunk and a
  # second one holding blocks, elements and a tail.
  math(EXPR mixed "3 * ${block} + ${e} + 1")
  math(EXPR across "${chunk} + 5 * ${block} + 2 * ${e} + 3")
  foreach(n ${below} ${block} ${above} ${mixed} ${across})
    execute_process(COMMAND ${emulator} "${GEN}" ${n} OUTPUT_FILE "${input}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${GEN} ${n}: ${status}")
    endif()
    foreach(letter C D c d)
      execute_process(COMMAND ${emulator} "${PLAIT}" ${letter}${e} "${input}" "${output}"
                      RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "plait ${letter}${e} on ${n} bytes: ${status}")
      endif()
      file(SHA256 "${output}" sum)
      string(APPEND lines "${letter}${e} ${n} ${sum}\n")
    endforeach()
    foreach(named "byte-delta;4" "nibble-delta;5")
      list(GET named 0 name)
      list(GET named 1 layout)
      foreach(dir encode decode)
        execute_process(COMMAND ${emulator} "${NAMED}" ${dir} ${layout} ${e} "${input}" "${output}"
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
          message(FATAL_ERROR "${name} ${dir} ${e} on ${n} bytes: ${status}")
        endif()
        file(SHA256 "${output}" sum)
        string(APPEND lines "${name}-${dir}${e} ${n} ${sum}\n")
      endforeach()
    endforeach()
  endforeach()
endforeach()
file(REMOVE "${input}" "${output}")

if("$ENV{PLAIT_RECORD_FORMAT}")
  file(WRITE "${SUMS}" "${lines}")
  message(STATUS "recorded ${SUMS}")
  return()
endif()
file(READ "${SUMS}" recorded)
if(NOT recorded STREQUAL lines)
  string(REGEX MATCHALL "[^\n]+" want "${recorded}")
  string(REGEX MATCHALL "[^\n]+" got "${lines}")
  list(REMOVE_ITEM got ${want})
  message(FATAL_ERROR "output differs from ${SUMS} (mode, length, SHA-256 here):\n${got}")
endif()
message(STATUS "the recorded bytes in every case")
