# Compile settings shared by every target of the project's own code.
#
# Target names: a library of the program is quelt_<folder> (quelt_codec,
# quelt_net, quelt_platform_console for platform/console), its settings
# variant quelt_settings; a library only the tests link begins with test_
# (test_support_pty, test_settings), and a test program ends in _tests.

# Off by default, so that a packager's compiler with new warnings still
# builds the program; the presets and CI turn it on.
option(QUELT_WERROR "Treat compiler warnings as errors" OFF)

function(quelt_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QUELT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

if(QUELT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# The Windows headers as the platform layer takes them in: the wide (W)
# calls and TEXT literals, no Windows Sockets 1 through <windows.h>, no min
# and max macros.
if(WIN32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()

# Packed relative relocations, where the linker and C library have them,
# shrink the table that the loader reads and applies at every start: with
# OpenSSL inside, tens of thousands of entries.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" QUELT_HAVE_PACKED_RELOCS)

# Link settings of the program's executables (the program and its test
# builds, which the whole-run tests and benchmark measure): the start of
# the process that calls the program's wmain, and with QUELT_STATIC_DEPS
# the C++ and gcc runtimes inside them. Only these: other executables link
# shared C++ libraries (Google Benchmark), and two copies of libstdc++ in
# one process must not meet.
function(quelt_program_defaults target)
  quelt_target_defaults(${target})
  target_link_libraries(${target} PRIVATE quelt_platform_entry)
  if(QUELT_STATIC_DEPS)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(QUELT_HAVE_PACKED_RELOCS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
