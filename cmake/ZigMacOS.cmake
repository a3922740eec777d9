# CMake toolchain file: macOS on x86_64 or arm64, compiled and linked on Linux by Zig, for the
# minimum macOS of scripts/macos-minimum.txt.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/ZigMacOS.cmake -DCORVANTA_MACOS_ARCH=arm64|x86_64
#         -DCORVANTA_ZIG=<the zig binary> [-DCORVANTA_MACOS_PREFIX_MAP=<folder>] ...
#
# CORVANTA_MACOS_PREFIX_MAP names a folder (a cache of downloads and built libraries) whose path
# is mapped out of the file names that compiled code keeps. Zig's cache is the caller's
# ZIG_GLOBAL_CACHE_DIR and ZIG_LOCAL_CACHE_DIR, as for any run of zig.
#
# Builds that call a compiler by name rather than through CMake (OpenSSL's Configure, a plain
# compile of a few sources) get the same tools as programs: in script mode,
#   cmake -DCORVANTA_MACOS_ARCH=... -DCORVANTA_ZIG=... [-DCORVANTA_MACOS_PREFIX_MAP=...]
#         -DCORVANTA_WRITE_TOOLS=<folder> -P cmake/ZigMacOS.cmake
# writes cc, c++, ar and ranlib there, each running what this file gives CMake.

# try_compile projects read this file again, with these variables only if they are named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
     CORVANTA_MACOS_ARCH CORVANTA_ZIG CORVANTA_MACOS_PREFIX_MAP)

if(CORVANTA_MACOS_ARCH STREQUAL "arm64")
  set(_corvanta_zig_arch aarch64)
elseif(CORVANTA_MACOS_ARCH STREQUAL "x86_64")
  set(_corvanta_zig_arch x86_64)
else()
  message(FATAL_ERROR "ZigMacOS.cmake: CORVANTA_MACOS_ARCH is arm64 or x86_64, not '${CORVANTA_MACOS_ARCH}'")
endif()
if(NOT CORVANTA_ZIG OR NOT EXISTS "${CORVANTA_ZIG}")
  message(FATAL_ERROR "ZigMacOS.cmake: CORVANTA_ZIG names no zig binary ('${CORVANTA_ZIG}'; scripts/zig --path prints one)")
endif()
# Both slices need the same macOS at least, written once for every script and paper.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../scripts/macos-minimum.txt" _corvanta_minimum LIMIT_COUNT 1)
set(CORVANTA_MACOS_TARGET "${_corvanta_zig_arch}-macos.${_corvanta_minimum}")

# What every compilation gets besides the target. Every object keeps frame pointers: macOS's
# backtrace() walks the chain of frame records, and Zig at -O2 leaves them out, so a crash
# report's stack would end after a frame or two. Zig builds its libc++ for the link with the
# same choice.
set(_corvanta_zig_flags -fno-omit-frame-pointer)
if(CORVANTA_MACOS_PREFIX_MAP)
  list(PREPEND _corvanta_zig_flags "-ffile-prefix-map=${CORVANTA_MACOS_PREFIX_MAP}/=")
endif()

if(CORVANTA_WRITE_TOOLS)
  # Script mode: the same compilers and archivers as programs of their own.
  list(JOIN _corvanta_zig_flags " " _corvanta_flags_text)
  set(_corvanta_cc "exec \"${CORVANTA_ZIG}\" cc -target ${CORVANTA_MACOS_TARGET} ${_corvanta_flags_text} \"$@\"")
  set(_corvanta_cxx "exec \"${CORVANTA_ZIG}\" c++ -target ${CORVANTA_MACOS_TARGET} ${_corvanta_flags_text} \"$@\"")
  # Archives with the BSD symbol table that Mach-O linkers read.
  set(_corvanta_ar "exec \"${CORVANTA_ZIG}\" ar --format=darwin \"$@\"")
  # Build descriptions for macOS pass Apple ranlib's options, which LLVM's does not know.
  set(_corvanta_ranlib "args=()
for arg in \"$@\"; do
  case $arg in -c | -no_warning_for_no_symbols) ;; *) args+=(\"$arg\") ;; esac
done
exec \"${CORVANTA_ZIG}\" ranlib \"\${args[@]}\"")
  file(MAKE_DIRECTORY "${CORVANTA_WRITE_TOOLS}")
  foreach(tool cc cxx ar ranlib)
    set(name ${tool})
    if(tool STREQUAL "cxx")
      set(name "c++")
    endif()
    set(file "${CORVANTA_WRITE_TOOLS}/${name}")
    # Left untouched when equal, so that what looks at a tool's time sees the same one. The
    # content names no @VARIABLE@, so nothing in it is replaced.
    file(CONFIGURE OUTPUT "${file}" CONTENT "#!/usr/bin/env bash\n${_corvanta_${tool}}\n" @ONLY)
    file(CHMOD "${file}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  return()
endif()

set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${CORVANTA_MACOS_ARCH})
set(CMAKE_C_COMPILER "${CORVANTA_ZIG}" cc -target ${CORVANTA_MACOS_TARGET} ${_corvanta_zig_flags})
set(CMAKE_CXX_COMPILER "${CORVANTA_ZIG}" c++ -target ${CORVANTA_MACOS_TARGET} ${_corvanta_zig_flags})
# Zig's archiver, with the BSD symbol table, and its ranlib.
set(CMAKE_AR "${CORVANTA_ZIG}" CACHE FILEPATH "zig, whose ar and ranlib commands archive")
set(CMAKE_RANLIB "${CORVANTA_ZIG}" CACHE FILEPATH "zig, whose ar and ranlib commands archive")
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> ar --format=darwin qc <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> ar --format=darwin q <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> ranlib <TARGET>")
endforeach()

# Programs run on this machine; libraries, headers and packages come only from the prefixes
# that the caller names in CMAKE_FIND_ROOT_PATH, never from the machine's own.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
