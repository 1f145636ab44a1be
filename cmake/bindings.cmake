# Shared by the Python module and the HDF5 plugin: both are loaded into a
# host process (python3, h5dump) that this build did not make.

# Why a binding cannot be used in this build, or empty: a cross build makes
# code the build machine's python3 or HDF5 tools cannot load, and a
# sanitizer runtime cannot be loaded into them without preloading it.
function(plait_binding_obstacle out)
  set(flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}")
  if(CMAKE_CROSSCOMPILING)
    set(${out} "cross-compiling" PARENT_SCOPE)
  elseif(flags MATCHES "-fsanitize=")
    set(${out} "sanitizer build: python3 and the HDF5 tools cannot load its runtime" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Declares the binding's option NAME, ON unless OBSTACLE says why it cannot
# be built here, and says at configure time when it is not built (WHAT).
function(plait_binding_option name description what obstacle)
  if(obstacle)
    set(default OFF)
  else()
    set(default ON)
  endif()
  option(${name} "${description}" ${default})
  if(NOT ${name})
    if(NOT obstacle)
      set(obstacle "${name}=OFF")
    endif()
    message(STATUS "${what}: not built (${obstacle})")
  endif()
endfunction()

# The library inside a binding is its own copy, with its own processor level
# and installed kernels: its symbols are not exported, so a host that loads
# libplait.so neither sees them nor replaces them.
function(plait_link_private target)
  target_link_libraries(${target} PRIVATE plait_static plait_warnings)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
endfunction()

# Debian's python3 is the one that sees Debian's numpy, zarr and h5py; a
# pyenv or virtualenv python3 earlier on PATH usually does not.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python interpreter for the module and its tests")
endif()

# The package is assembled here, importable with this directory on PYTHONPATH.
set(PLAIT_PYTHON_BUILD_DIR ${PROJECT_BINARY_DIR}/python)

# Registers a pytest file as a CTest test run by that interpreter.
function(plait_add_pytest name file)
  cmake_parse_arguments(arg "" "" "ENVIRONMENT" ${ARGN})
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider ${file})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;PYTHONPATH=${PLAIT_PYTHON_BUILD_DIR};${arg_ENVIRONMENT}"
    TIMEOUT 600)
endfunction()
