# Writes the build-info source; rewrites it only when the revision changed.
set(revision "")
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --verify -q HEAD
                  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0 OR NOT revision MATCHES "^[0-9a-f]+$")
    set(revision "")
  endif()
endif()
if(revision STREQUAL "")
  set(entries_line "")
else()
  set(entries_line "{\"vcs.revision\", \"${revision}\"}")
endif()
set(content "// Generated at build time; do not edit.
#include \"app/cli/build_info.h\"

namespace corvanta::cli {

const std::vector<BuildInfoEntry>& RecordedBuildInfo() {
  static const std::vector<BuildInfoEntry> entries = {${entries_line}};
  return entries;
}

}  // namespace corvanta::cli
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
