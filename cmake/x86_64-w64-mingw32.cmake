# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads). The
# dependencies come from scripts/windows/setup.sh (build/windows-deps); the
# test programs run under Wine through scripts/windows/wine.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

get_filename_component(MICBLENDER_TOP ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(MICBLENDER_WINDOWS_DEPS ${MICBLENDER_TOP}/build/windows-deps/prefix)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${MICBLENDER_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the Windows libraries, with what their static forms need.
set(ENV{PKG_CONFIG_LIBDIR} ${MICBLENDER_WINDOWS_DEPS}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)

# Everything is linked statically, the toolchain's own runtime (libgcc,
# libstdc++, winpthread) included: the module and the test programs need no
# DLL beside them but the system's.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR ${MICBLENDER_TOP}/scripts/windows/wine.sh)
