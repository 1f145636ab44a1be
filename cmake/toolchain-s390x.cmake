# IBM Z, big-endian: cmake --preset s390x (Debian g++-s390x-linux-gnu, qemu-user).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(PLAIT_CROSS_TRIPLE s390x-linux-gnu)
set(PLAIT_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
