# Cross build for 64-bit Arm Linux with clang, on the same Debian cross
# sysroot as the gcc build (whose settings it takes): clang finds the GNU
# cross toolchain (gcc-aarch64-linux-gnu: libstdc++, crt files, linker) by
# the target triple. The tests run through qemu's user-mode emulator.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
# The GNU cross binutils, as in the gcc build.
set(CMAKE_AR aarch64-linux-gnu-ar)
set(CMAKE_RANLIB aarch64-linux-gnu-ranlib)
set(CMAKE_NM aarch64-linux-gnu-nm)
set(CMAKE_OBJDUMP aarch64-linux-gnu-objdump)
set(CMAKE_STRIP aarch64-linux-gnu-strip)
