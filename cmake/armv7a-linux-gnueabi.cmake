# Cross build for 32-bit ARM (armv7-a) with Debian's arm-linux-gnueabi
# toolchain. Floats are passed in core registers (softfp), as Android's
# 32-bit ARM ABI does, while the code itself may use VFP and NEON.
#
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/armv7a-linux-gnueabi.cmake
#
# Target programs (tests, gtest discovery) run through qemu-arm with the
# toolchain's runtime as the library prefix.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(HWTRACKER_ARM_TRIPLE arm-linux-gnueabi)
set(HWTRACKER_ARM_RUNTIME /usr/${HWTRACKER_ARM_TRIPLE})

set(CMAKE_C_COMPILER ${HWTRACKER_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${HWTRACKER_ARM_TRIPLE}-g++)

# The binutils of the target, so that nm -D checks of the exported surface
# read ARM objects.
foreach(tool nm objdump readelf ar ranlib strip)
  string(TOUPPER ${tool} tool_var)
  find_program(CMAKE_${tool_var} ${HWTRACKER_ARM_TRIPLE}-${tool} REQUIRED)
endforeach()

set(HWTRACKER_ARM_FLAGS "-march=armv7-a -mfloat-abi=softfp -mfpu=neon")
set(CMAKE_C_FLAGS_INIT "${HWTRACKER_ARM_FLAGS}")
# -Wno-psabi: GCC notes that some C++ arguments are passed differently than
# by GCC 6 and older; nothing here links code built by those.
set(CMAKE_CXX_FLAGS_INIT "${HWTRACKER_ARM_FLAGS} -Wno-psabi")

# Libraries, headers and packages come from the target's runtime only;
# programs (code generators, pkg-config) from the host.
list(APPEND CMAKE_FIND_ROOT_PATH ${HWTRACKER_ARM_RUNTIME})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(HWTRACKER_QEMU_ARM qemu-arm)
if(HWTRACKER_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${HWTRACKER_QEMU_ARM} -L ${HWTRACKER_ARM_RUNTIME})
endif()
