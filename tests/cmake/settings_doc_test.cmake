# cmake -DSOURCE_DIR=<source tree> -P settings_doc_test.cmake
# The maintainers' table of settings in docs/development.md names every row of the settings
# table, in its order, and nothing else.
include(${SOURCE_DIR}/cmake/Settings.cmake)

set(table_keys "")
foreach(row IN LISTS CORVANTA_SETTINGS_TABLE)
  _corvanta_parse_row("${row}")
  list(APPEND table_keys "${row_key}")
endforeach()

file(READ "${SOURCE_DIR}/docs/development.md" doc)
string(FIND "${doc}" "| key | what it is |" start)
if(start EQUAL -1)
  message(FATAL_ERROR "docs/development.md has no table of settings (| key | what it is |)")
endif()
string(SUBSTRING "${doc}" ${start} -1 doc)
string(FIND "${doc}" "\n\n" end)
string(SUBSTRING "${doc}" 0 ${end} doc)
string(REGEX MATCHALL "\n[|] `[a-z_0-9]+` [|]" rows "${doc}")
set(doc_keys "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\n[|] `([a-z_0-9]+)` [|]$" "\\1" key "${row}")
  list(APPEND doc_keys "${key}")
endforeach()

if(NOT doc_keys STREQUAL table_keys)
  message(FATAL_ERROR "docs/development.md's table of settings names:\n  ${doc_keys}\n"
                      "cmake/SettingsTable.cmake has:\n  ${table_keys}")
endif()
list(LENGTH table_keys count)
message(STATUS "docs/development.md names the ${count} settings of the table")
