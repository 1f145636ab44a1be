# Cross-compiling with a Debian cross toolchain (g++-<triple>), the programs
# run under qemu-user with the target's libraries from /usr/<triple>. Included
# by the toolchain files of this directory after they set PLAIT_CROSS_TRIPLE
# and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${PLAIT_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PLAIT_CROSS_TRIPLE}-g++)
# objcopy, nm and objdump come with the compiler's prefix.
set(CMAKE_FIND_ROOT_PATH /usr/${PLAIT_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PLAIT_CROSS_QEMU} -L /usr/${PLAIT_CROSS_TRIPLE})
