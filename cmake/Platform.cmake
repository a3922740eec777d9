# Platform file selection. The operating-system and architecture tokens come from the
# compiler's target (vantlib/base/platform.h), so a universal macOS build gets the right one
# in each of its halves.
if(APPLE)
  set(CORVANTA_PLATFORM_SUFFIX "_darwin")
  set(CORVANTA_OTHER_SUFFIX "_linux")
else()
  set(CORVANTA_PLATFORM_SUFFIX "_linux")
  set(CORVANTA_OTHER_SUFFIX "_darwin")
endif()

# Sources of one tree: no tests, no files of the other platform.
function(corvanta_collect_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cc)
  list(FILTER found EXCLUDE REGEX "_test\\.cc$")
  list(FILTER found EXCLUDE REGEX "${CORVANTA_OTHER_SUFFIX}\\.cc$")
  set(${out} ${found} PARENT_SCOPE)
endfunction()
