# The man page renders without a single warning, names this version and shows
# every option in its synopsis.
#   cmake -DGROFF=groff -DPAGE=plait.1 -DVERSION=x.y.z -P check_man_page.cmake
if(NOT GROFF)
  message(FATAL_ERROR "groff not found: install groff-base (scripts/deps does)")
endif()
execute_process(COMMAND "${GROFF}" -ww -z -man "${PAGE}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "groff -ww -z -man ${PAGE} (status ${status}):\n${out}${err}")
endif()
file(STRINGS "${PAGE}" title REGEX "^\\.TH ")
if(NOT title MATCHES "\"plait ${VERSION}\"")
  message(FATAL_ERROR "the man page's title line does not name plait ${VERSION}: ${title}")
endif()
# The synopsis shows every option the tool takes, each as a word of its own.
file(READ "${PAGE}" page)
string(REGEX REPLACE ".*\n\\.SH SYNOPSIS\n" "" synopsis "${page}")
string(REGEX REPLACE "\n\\.SH .*" "" synopsis "${synopsis}")
string(REPLACE "\\-" "-" words " ${synopsis} ")
foreach(option IN ITEMS -v -T --help -h --version)
  if(NOT words MATCHES "[^-a-z]${option}[^-a-z]")
    message(FATAL_ERROR "the man page's synopsis does not show ${option}:\n${synopsis}")
  endif()
endforeach()
