# Build settings: a JSON file, checked against the table of cmake/SettingsTable.cmake and
# turned into a generated source that defines corvanta::Settings() and LibrarySettings(). Each
# executable links the variant it is built for (corvanta_add_settings). A malformed file, a
# missing key, a value of the wrong type, a list of the wrong length or a value that fails its
# check stops the configure step, naming the key.
# The functions below keep these policies also when a script (cmake -P) includes this file.
cmake_policy(VERSION 3.25)
set(CORVANTA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

function(_corvanta_fail file key what)
  message(FATAL_ERROR "settings ${file}: key \"${key}\" ${what}")
endfunction()

# Text settings become raw string literals; the delimiter must not occur in a value.
function(_corvanta_literal out value file key)
  if(value MATCHES "\\)corvanta\"")
    _corvanta_fail("${file}" "${key}" "contains a forbidden sequence")
  endif()
  set(${out} "R\"corvanta(${value})corvanta\"" PARENT_SCOPE)
endfunction()

# corvanta_endpoint_problem(<out var> <url>): sets <out var> to why <url> cannot receive error
# reports, or to "" when it can. Reports carry the API key and the agent's identity, so they
# go over https, or over plain http only to a literal loopback address (127.0.0.0/8 or
# [::1]); a name such as "localhost" is resolved at run time and proves nothing.
function(corvanta_endpoint_problem out url)
  set(port_and_rest "(:[0-9]+)?([/?#].*)?$")
  set(accepted FALSE)
  if(url MATCHES "^https://([A-Za-z0-9][A-Za-z0-9.-]*|\\[[0-9A-Fa-f:.]+\\])${port_and_rest}")
    set(accepted TRUE)
  elseif(url MATCHES "^http://\\[::1\\]${port_and_rest}")
    set(accepted TRUE)
  elseif(url MATCHES "^http://127\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)${port_and_rest}")
    set(accepted TRUE)
    foreach(octet IN ITEMS "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" "${CMAKE_MATCH_3}")
      if(octet MATCHES "^0[0-9]" OR octet GREATER 255)
        set(accepted FALSE)
      endif()
    endforeach()
  endif()
  if(accepted)
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "must be an https URL, or http to a loopback address (127.0.0.0/8 or [::1])" PARENT_SCOPE)
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/SettingsTable.cmake)

# _corvanta_parse_row(<row>): sets row_key, row_kind, row_kind_arg, row_check, row_goes_to,
# row_field and row_comment in the caller's scope from one row of CORVANTA_SETTINGS_TABLE.
macro(_corvanta_parse_row row)
  if(NOT "${row}" MATCHES "^([^|]*)[|]([^|]*)[|]([^|]*)[|]([^|]*)[|]([^|]*)$")
    message(FATAL_ERROR "settings table: a row needs five cells (key | kind | check | goes to | comment): ${row}")
  endif()
  string(STRIP "${CMAKE_MATCH_1}" row_key)
  string(STRIP "${CMAKE_MATCH_2}" _kind)
  string(STRIP "${CMAKE_MATCH_3}" row_check)
  string(STRIP "${CMAKE_MATCH_4}" _goes_to)
  string(STRIP "${CMAKE_MATCH_5}" row_comment)
  set(row_kind_arg "")
  if(_kind MATCHES "^(optional|list)=(.*)$")
    set(row_kind "${CMAKE_MATCH_1}")
    set(row_kind_arg "${CMAKE_MATCH_2}")
  else()
    set(row_kind "${_kind}")
  endif()
  set(row_field "")
  if(_goes_to MATCHES "^(library|both)=([a-z_]+)$")
    set(row_goes_to "${CMAKE_MATCH_1}")
    set(row_field "${CMAKE_MATCH_2}")
  else()
    set(row_goes_to "${_goes_to}")
  endif()
  if(NOT row_key MATCHES "^[a-z][a-z0-9_]*$"
     OR NOT row_kind MATCHES "^(text|optional|list|configured)$"
     OR (row_kind STREQUAL "list" AND NOT row_kind_arg MATCHES "^[1-9][0-9]*$")
     OR NOT row_check MATCHES "^(any|not-empty|sha256-hex|ipv4-port|https-url|report-endpoint)$"
     OR NOT row_goes_to MATCHES "^(tool|library|both)$"
     OR (row_kind STREQUAL "list" AND NOT row_goes_to STREQUAL "tool"))
    message(FATAL_ERROR "settings table: malformed row (a list goes to the tool only): ${row}")
  endif()
endmacro()

# _corvanta_check_text(<file> <key> <check> <value> <what>): stops the configure step when
# <value> fails <check>; <what> says which value ("" for the setting itself, or "entry <i>").
function(_corvanta_check_text file key check value what)
  set(problem "")
  if(check STREQUAL "not-empty" AND value STREQUAL "")
    set(problem "must not be empty")
  elseif(check STREQUAL "sha256-hex" AND NOT value MATCHES "^[0-9a-fA-F]+$")
    set(problem "must be 64 hexadecimal digits")
  elseif(check STREQUAL "sha256-hex")
    string(LENGTH "${value}" length)
    if(NOT length EQUAL 64)
      set(problem "must be 64 hexadecimal digits")
    endif()
  elseif(check STREQUAL "ipv4-port" AND NOT value MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+(:[0-9]+)?$")
    set(problem "must be an IPv4 address, optionally with :port")
  elseif(check STREQUAL "https-url" AND NOT value MATCHES "^https://")
    set(problem "must be an https URL")
  elseif(check STREQUAL "report-endpoint")
    corvanta_endpoint_problem(problem "${value}")
  endif()
  if(problem AND what AND check STREQUAL "https-url")
    _corvanta_fail("${file}" "${key}" "${what} is not an https URL")
  elseif(problem AND what)
    _corvanta_fail("${file}" "${key}" "${what} ${problem}")
  elseif(problem)
    _corvanta_fail("${file}" "${key}" "${problem}")
  endif()
endfunction()

# _corvanta_read_text(<out> <json> <file> <row>...): the checked text value of one setting of
# kind text, optional or configured (<configured_value> is the value given at configure time).
function(_corvanta_read_text out json file key kind default check configured_value)
  if(kind STREQUAL "configured")
    set(value "${configured_value}")
  else()
    string(JSON type ERROR_VARIABLE err TYPE "${json}" ${key})
    if(err AND kind STREQUAL "optional")
      set(type "STRING")
      set(value "${default}")
    elseif(err)
      _corvanta_fail("${file}" "${key}" "is missing")
    elseif(NOT type STREQUAL "STRING")
      _corvanta_fail("${file}" "${key}" "must be a string")
    else()
      string(JSON value GET "${json}" ${key})
    endif()
  endif()
  _corvanta_check_text("${file}" "${key}" "${check}" "${value}" "")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# _corvanta_read_list(<out> <json> <file> <key> <count> <check>): the C++ initializer lines of
# a list setting, one checked literal per entry.
function(_corvanta_read_list out json file key count check)
  set(noun "entries")
  if(check STREQUAL "https-url")
    set(noun "URLs")
  endif()
  string(JSON type ERROR_VARIABLE err TYPE "${json}" ${key})
  if(err OR NOT type STREQUAL "ARRAY")
    _corvanta_fail("${file}" "${key}" "must be a list of ${count} ${noun}")
  endif()
  string(JSON length LENGTH "${json}" ${key})
  if(NOT length EQUAL count)
    _corvanta_fail("${file}" "${key}" "holds ${length} ${noun}, not ${count}")
  endif()
  set(lines "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON entry_type TYPE "${json}" ${key} ${i})
    string(JSON entry GET "${json}" ${key} ${i})
    if(NOT entry_type STREQUAL "STRING")
      _corvanta_fail("${file}" "${key}" "entry ${i} is not a string")
    endif()
    _corvanta_check_text("${file}" "${key}" "${check}" "${entry}" "entry ${i}")
    _corvanta_literal(literal "${entry}" "${file}" ${key})
    string(APPEND lines "          ${literal},\n")
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The C++ name of a list's length: connectivity_urls -> kConnectivityUrlsCount.
function(_corvanta_count_name out key)
  string(REPLACE "_" ";" words "${key}")
  set(name "k")
  foreach(word IN LISTS words)
    string(SUBSTRING "${word}" 0 1 first)
    string(SUBSTRING "${word}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND name "${first}${rest}")
  endforeach()
  set(${out} "${name}Count" PARENT_SCOPE)
endfunction()

# Writes <file> only when its content changes, so that nothing that includes it is rebuilt.
function(_corvanta_write_if_changed file content)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${content}")
endfunction()

# corvanta_generate_settings_header(): writes generated/corvanta_build_settings.h, the struct
# and the list lengths of the table, which app/build_settings.h includes.
function(corvanta_generate_settings_header)
  set(counts "")
  set(fields "")
  foreach(row IN LISTS CORVANTA_SETTINGS_TABLE)
    _corvanta_parse_row("${row}")
    if(row_goes_to STREQUAL "library")
      continue()
    endif()
    set(comment "")
    if(NOT row_comment STREQUAL "")
      set(comment "  // ${row_comment}")
    endif()
    if(row_kind STREQUAL "list")
      _corvanta_count_name(count_name ${row_key})
      string(APPEND counts "inline constexpr std::size_t ${count_name} = ${row_kind_arg};\n")
      string(APPEND fields "  std::array<std::string_view, ${count_name}> ${row_key};${comment}\n")
    else()
      string(APPEND fields "  std::string_view ${row_key};${comment}\n")
    endif()
  endforeach()
  _corvanta_write_if_changed("${CORVANTA_GENERATED_DIR}/corvanta_build_settings.h" "\
// Generated from cmake/SettingsTable.cmake by CMake; do not edit.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace corvanta {

${counts}
// Values supplied with the build (one settings file per build variant). Fixed for the
// life of the process.
struct BuildSettings {
${fields}};

}  // namespace corvanta
")
endfunction()

# corvanta_generate_settings(<variant> <json file> <api key> <out var>): checks the file against
# the table, writes generated/settings_<variant>.cc (Settings() and LibrarySettings()) and
# stores its path in <out var>. @VAR@ references in the file are replaced by CMake variables
# first (the test world uses them for its paths).
function(corvanta_generate_settings variant file api_key out)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "settings file ${file} does not exist")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ "${file}" raw)
  string(CONFIGURE "${raw}" json @ONLY)
  string(JSON type ERROR_VARIABLE err TYPE "${json}")
  if(err OR NOT type STREQUAL "OBJECT")
    message(FATAL_ERROR "settings ${file}: not a JSON object: ${err}")
  endif()

  corvanta_generate_settings_header()
  set(tool_lines "")
  set(library_lines "")
  foreach(row IN LISTS CORVANTA_SETTINGS_TABLE)
    _corvanta_parse_row("${row}")
    if(row_kind STREQUAL "list")
      _corvanta_read_list(entries "${json}" "${file}" ${row_key} ${row_kind_arg} ${row_check})
      string(APPEND tool_lines "      .${row_key} = {\n${entries}      },\n")
      continue()
    endif()
    _corvanta_read_text(value "${json}" "${file}" ${row_key} ${row_kind} "${row_kind_arg}" ${row_check}
                        "${api_key}")
    _corvanta_literal(literal "${value}" "${file}" ${row_key})
    if(NOT row_goes_to STREQUAL "library")
      string(APPEND tool_lines "      .${row_key} = ${literal},\n")
    endif()
    if(row_goes_to STREQUAL "library")
      string(APPEND library_lines "  settings.${row_field} = ${literal};\n")
    elseif(row_goes_to STREQUAL "both")
      string(APPEND library_lines "  settings.${row_field} = std::string(Settings().${row_key});\n")
    endif()
  endforeach()

  set(output ${CORVANTA_GENERATED_DIR}/settings_${variant}.cc)
  _corvanta_write_if_changed("${output}" "\
// Generated from a build settings file and cmake/SettingsTable.cmake by CMake; do not edit.
#include <string>

#include \"app/build_settings.h\"

namespace corvanta {

const BuildSettings& Settings() {
  static const BuildSettings settings{
${tool_lines}  };
  return settings;
}

vantlib::ProductSettings LibrarySettings() {
  vantlib::ProductSettings settings;
  settings.user_agent_name = std::string(kUserAgentName);
${library_lines}  return settings;
}

}  // namespace corvanta
")
  set(${out} ${output} PARENT_SCOPE)
endfunction()

# corvanta_add_settings(<variant> <json file> <api key>): the object library
# corvanta_settings_<variant>, whose one object defines corvanta::Settings(). An executable
# links exactly one variant directly (object libraries do not pass on to their users).
function(corvanta_add_settings variant file api_key)
  corvanta_generate_settings(${variant} "${file}" "${api_key}" source)
  add_library(corvanta_settings_${variant} OBJECT ${source})
  target_link_libraries(corvanta_settings_${variant} PUBLIC vantlib_base)
endfunction()
