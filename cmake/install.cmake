# Install rules and the two ways a consumer finds plait: the CMake package
# (find_package(plait CONFIG) gives plait::plait and plait::plait_static) and
# the pkg-config file plait.pc. Everything lands in the GNUInstallDirs places.
include(CMakePackageConfigHelpers)

set(PLAIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/plait)

# Components: Runtime (the tool, the shared library, the man page) and
# Development (header, link name, static library, package files).
install(TARGETS plait_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

# The exported names drop the _shared/_static suffix of the build tree:
# consumers see plait::plait (shared) and plait::plait_static, as the aliases
# of the build tree already call them.
set_target_properties(plait_shared PROPERTIES EXPORT_NAME plait)
set_target_properties(plait_static PROPERTIES EXPORT_NAME plait_static)
install(TARGETS plait_shared plait_static plait_headers
  EXPORT plait_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
)
# plait.h is the one public header; tables.h and kernels.h stay internal.
install(FILES ${PROJECT_SOURCE_DIR}/include/plait.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(EXPORT plait_targets
  NAMESPACE plait::
  FILE plait-targets.cmake
  DESTINATION ${PLAIT_CMAKE_DIR}
  COMPONENT Development
)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/plait-config.cmake.in
  ${PROJECT_BINARY_DIR}/plait-config.cmake
  INSTALL_DESTINATION ${PLAIT_CMAKE_DIR}
)
# The SONAME carries the major version, so the package promises the same.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/plait-config-version.cmake
  COMPATIBILITY SameMajorVersion
)
install(FILES ${PROJECT_BINARY_DIR}/plait-config.cmake ${PROJECT_BINARY_DIR}/plait-config-version.cmake
        DESTINATION ${PLAIT_CMAKE_DIR} COMPONENT Development)

# plait.pc is written at install time, not at configure time, so that it names
# the prefix the files really go to, including `cmake --install --prefix DIR`.
# Relative directories are resolved against that prefix; absolute ones stay.
set(PLAIT_PC_STAGED ${PROJECT_BINARY_DIR}/pkgconfig/plait.pc)
install(CODE "
  set(plait_pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(plait_pc_libdir [[${CMAKE_INSTALL_LIBDIR}]])
  set(plait_pc_includedir [[${CMAKE_INSTALL_INCLUDEDIR}]])
  foreach(dir libdir includedir)
    if(NOT IS_ABSOLUTE \"\${plait_pc_\${dir}}\")
      set(plait_pc_\${dir} \"\\\${prefix}/\${plait_pc_\${dir}}\")
    endif()
  endforeach()
  set(plait_pc_version [[${PROJECT_VERSION}]])
  set(plait_pc_description [[${PROJECT_DESCRIPTION}]])
  configure_file([[${CMAKE_CURRENT_LIST_DIR}/plait.pc.in]] [[${PLAIT_PC_STAGED}]] @ONLY)
" COMPONENT Development)
install(FILES ${PLAIT_PC_STAGED} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

install(FILES ${PROJECT_SOURCE_DIR}/doc/plait.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT Runtime)
