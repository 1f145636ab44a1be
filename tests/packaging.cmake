# Tests of what the project ships rather than what it computes: the exported
# symbols, an installed package used by an outside project, the man page.

foreach(lib plait_shared plait_static)
  add_test(NAME exported_symbols.${lib}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${lib}>
            -DHEADER=${PROJECT_SOURCE_DIR}/include/plait.h -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake
  )
endforeach()

# What runs before the level is known stays within the x86-64 baseline.
if(PLAIT_X86_64)
  add_test(NAME detector_baseline_code
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
            "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:plait_dispatch>,|>"
            -P ${CMAKE_CURRENT_LIST_DIR}/check_baseline_code.cmake)
  # and no code built for a wide tier can stand in for code that is not.
  # Flags that raise the instruction set for every file (-march=native) make
  # wide code in the baseline objects the builder's own choice.
  string(REGEX MATCH "-march=|-mavx" plait_raised_isa "${CMAKE_CXX_FLAGS}")
  get_property(plait_tiers_built GLOBAL PROPERTY PLAIT_TIERS)
  string(JOIN "|" plait_tiers_built ${plait_tiers_built})
  add_test(NAME wide_objects_share_no_code
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP}
            "-DRAISED_ISA=${plait_raised_isa}" "-DTIERS=${plait_tiers_built}"
            "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:plait_kernels>,|>"
            -P ${CMAKE_CURRENT_LIST_DIR}/check_wide_objects.cmake)
endif()

# The static library keeps its internal names to itself.
add_executable(symbol_clash symbol_clash.c)
target_link_libraries(symbol_clash PRIVATE plait_static plait_warnings)
add_test(NAME static_library_symbol_clash COMMAND symbol_clash)

if(PLAIT_INSTALL)
  # Installs the whole build into a temporary prefix, so it needs every target.
  string(JOIN " " consumer_ldflags ${CMAKE_EXE_LINKER_FLAGS})
  string(JOIN " " consumer_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  add_test(NAME installed_package_consumer
    COMMAND ${CMAKE_COMMAND} -E env
            CMAKE=${CMAKE_COMMAND} CMAKE_GENERATOR=${CMAKE_GENERATOR}
            CC=${CMAKE_C_COMPILER} CXX=${CMAKE_CXX_COMPILER}
            "CFLAGS=${CMAKE_C_FLAGS}" "CXXFLAGS=${CMAKE_CXX_FLAGS}" "LDFLAGS=${consumer_ldflags}"
            "EMULATOR=${consumer_emulator}" OBJDUMP=${CMAKE_OBJDUMP}
            ${CMAKE_CURRENT_LIST_DIR}/consumer/run.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
            ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_INCLUDEDIR}
            ${CMAKE_INSTALL_MANDIR}
  )
  set_tests_properties(installed_package_consumer PROPERTIES TIMEOUT 300)
endif()

find_program(PLAIT_GROFF groff)
add_test(NAME man_page
  COMMAND ${CMAKE_COMMAND} -DGROFF=${PLAIT_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/doc/plait.1
          -DVERSION=${PROJECT_VERSION} -P ${CMAKE_CURRENT_LIST_DIR}/check_man_page.cmake
)
set_tests_properties(man_page PROPERTIES SKIP_REGULAR_EXPRESSION "groff not found")
