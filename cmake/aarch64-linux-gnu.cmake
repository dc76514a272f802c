# Cross build for 64-bit ARM Linux with Debian's cross compiler, the programs and tests
# run on this machine through qemu-user (needs g++-aarch64-linux-gnu,
# libc6-dev-arm64-cross and qemu-user):
#
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake -DDUNVALE_GTEST_FROM_SOURCE=ON
#
# .ci/cross-arm64 does this build and runs its tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(DUNVALE_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${DUNVALE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DUNVALE_CROSS_TRIPLE}-g++)

# Libraries and packages of the target only (Debian's cross packages put them here);
# programs such as the emulator come from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${DUNVALE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest, test discovery and the tests that start the program run the target's programs
# with this command in front.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${DUNVALE_CROSS_TRIPLE})
