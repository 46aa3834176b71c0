# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 toolchain, the POSIX-threads
# flavour (g++-mingw-w64-x86-64-posix), whose libstdc++ has std::thread. Used by
# build-windows.sh: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PIZORA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PIZORA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PIZORA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PIZORA_MINGW_TRIPLET}-windres)

# Libraries and headers only from the MinGW tree: the build machine's glibc headers must never
# reach a Windows object. Programs (the host's font generator, Wine) come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PIZORA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program stands alone: the C and C++ runtimes and winpthread linked in, so no DLL has to
# lie beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
