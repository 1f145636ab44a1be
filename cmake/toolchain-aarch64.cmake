# 64-bit ARM, little-endian: cmake --preset aarch64 (Debian g++-aarch64-linux-gnu, qemu-user).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PLAIT_CROSS_TRIPLE aarch64-linux-gnu)
set(PLAIT_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
