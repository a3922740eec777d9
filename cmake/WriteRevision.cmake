# Writes the build-info source; rewrites it only when the revision changed. A tree whose tracked
# files differ from the commit gets "<commit>-modified": such a binary is not that commit's.
# Files git does not track are not part of the build (every source is listed), so they do not
# count.
set(revision "")
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --verify -q HEAD
                  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0 OR NOT revision MATCHES "^[0-9a-f]+$")
    set(revision "")
  else()
    # No optional locks: builds running side by side in one tree must not contend for the index.
    execute_process(COMMAND ${GIT} --no-optional-locks -C ${SOURCE_DIR} status --porcelain
                            --untracked-files=no
                    OUTPUT_VARIABLE changes RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0 OR NOT changes STREQUAL "")
      string(APPEND revision "-modified")
    endif()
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
