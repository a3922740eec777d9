# Operating-system and architecture tokens of the build, and the platform file selection.
if(APPLE)
  set(CORVANTA_OS_TOKEN "darwin")
  set(CORVANTA_PLATFORM_SUFFIX "_darwin")
  set(CORVANTA_OTHER_SUFFIX "_linux")
else()
  set(CORVANTA_OS_TOKEN "linux")
  set(CORVANTA_PLATFORM_SUFFIX "_linux")
  set(CORVANTA_OTHER_SUFFIX "_darwin")
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(CORVANTA_ARCH_TOKEN "amd64")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm64|aarch64)$")
  set(CORVANTA_ARCH_TOKEN "arm64")
else()
  set(CORVANTA_ARCH_TOKEN "${CMAKE_SYSTEM_PROCESSOR}")
endif()

set(CORVANTA_PLATFORM_DEFINITIONS
  CORVANTA_OS_TOKEN="${CORVANTA_OS_TOKEN}" CORVANTA_ARCH_TOKEN="${CORVANTA_ARCH_TOKEN}")

# Sources of one tree: no tests, no files of the other platform.
function(corvanta_collect_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cc)
  list(FILTER found EXCLUDE REGEX "_test\\.cc$")
  list(FILTER found EXCLUDE REGEX "${CORVANTA_OTHER_SUFFIX}\\.cc$")
  set(${out} ${found} PARENT_SCOPE)
endfunction()
