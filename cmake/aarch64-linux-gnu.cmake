# Cross-build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); the test programs run under qemu-user
# (scripts/arm64-run).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(toolchain_prefix aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${toolchain_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${toolchain_prefix}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${toolchain_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked statically: under qemu-user a program linked against the cross
# toolchain's shared C library hangs as soon as it starts a thread (qemu 7.2),
# and the reader starts its workers in every run.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/arm64-run)

# zlib of Debian's zlib1g-dev:arm64, which lies outside the cross compiler's
# root; linked statically, so that qemu-user needs no aarch64 libz.so.1 when
# it runs the program.
set(ZLIB_INCLUDE_DIR /usr/include)
set(ZLIB_LIBRARY /usr/lib/${toolchain_prefix}/libz.a)

# ISA-L's static library, built from Debian's source package by
# scripts/build-isal aarch64.
set(ISAL_ROOT ${CMAKE_CURRENT_LIST_DIR}/../build/isal/aarch64)
