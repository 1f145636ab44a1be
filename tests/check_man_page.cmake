# The man page renders without a single warning and names this version.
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
