# The tiers beyond the plain one, one descriptor each:
#
#   plait_tier(NAME [WHEN condition] [FLAGS options...] [PATTERN regex] SOURCES files...)
#
# NAME's records are the macro PLAIT_TIER_<NAME> in tier_<NAME>.h (kernels.h
# says what a record is); SOURCES define its kernels and alone get FLAGS, the
# compile options of its instruction set. WHEN, a variable of the build,
# leaves the tier out where it is false (its architecture's tiers only). A
# wide tier, whose instructions go beyond its architecture's baseline, names
# in PATTERN what they look like in objdump's listing: the wide-objects check
# (tests/check_wide_objects.cmake) keeps them inside its SOURCES' objects.
#
# Read by kernels/CMakeLists.txt, which builds the tiers of plait_tiers (those
# whose WHEN holds) and writes their list, kernels/plait_tiers.h in the build
# tree; and by the check, which is told that list. The order is the kernel
# list's: lowest first.
function(plait_tier name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WHEN;PATTERN" "FLAGS;SOURCES")
  set(plait_tier_${name}_flags ${arg_FLAGS} PARENT_SCOPE)
  set(plait_tier_${name}_pattern "${arg_PATTERN}" PARENT_SCOPE)
  set(plait_tier_${name}_sources ${arg_SOURCES} PARENT_SCOPE)
  if(NOT arg_WHEN OR "${${arg_WHEN}}")
    set(plait_tiers ${plait_tiers} ${name} PARENT_SCOPE)
  endif()
endfunction()

set(plait_tiers "")
plait_tier(portable
  SOURCES portable.cpp)
plait_tier(sse2 WHEN PLAIT_X86_64
  SOURCES byte_sse2.cpp nibble_sse2.cpp byte_tiles_sse2.cpp delta_sse2.cpp)
plait_tier(avx2 WHEN PLAIT_X86_64 FLAGS -mavx2 PATTERN "\tv[a-z0-9]+[ \n]|%ymm"
  SOURCES byte_avx2.cpp nibble_avx2.cpp byte_tiles_avx2.cpp delta_avx2.cpp
  shuffle_avx2.cpp)
plait_tier(avx512 WHEN PLAIT_X86_64 FLAGS -mavx512f -mavx512bw
  PATTERN "\tv[a-z0-9]+[ \n]|%ymm|%zmm|%k[0-7]"
  SOURCES byte_avx512.cpp nibble_avx512.cpp byte_tiles_avx512.cpp delta_avx512.cpp
  shuffle_avx512.cpp)
plait_tier(neon WHEN PLAIT_AARCH64
  SOURCES byte_neon.cpp nibble_neon.cpp delta_neon.cpp shuffle_neon.cpp)
