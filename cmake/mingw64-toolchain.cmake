# Cross compiles for 64-bit Windows with Debian's MinGW-w64 compilers, the
# posix thread model (std::thread and std::mutex over winpthread). Test
# programs run under wine (tests/support/wine/run_under_wine.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(quelt_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quelt_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quelt_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${quelt_mingw}-windres)

# The dependencies built for Windows (tools/build-windows.sh) live in one
# prefix; the cross compiler's own root holds the system libraries.
set(QUELT_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps" CACHE PATH
    "Prefix holding OpenSSL, zlib and GoogleTest built for Windows")
set(CMAKE_FIND_ROOT_PATH ${QUELT_WINDOWS_DEPS} /usr/${quelt_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every run gets a wine prefix of its own, copied from a template that the
# first run makes in the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/../tests/support/wine/run_under_wine.sh"
    --template "${CMAKE_BINARY_DIR}/wine-template")
