# cmake -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder> -P settings_table_test.cmake
# The settings table drives the configure step: what each kind of mistake in a settings file
# says, and that a new row alone gives the struct a field and the generated source its value.
set(CMAKE_SOURCE_DIR "${SOURCE_DIR}")
set(CMAKE_BINARY_DIR "${WORK_DIR}")
include(${SOURCE_DIR}/cmake/Settings.cmake)

# Run by the rows below in a child cmake: generates from CHILD_JSON, with CHILD_ROW added to the
# table when given.
if(DEFINED CHILD_JSON)
  if(DEFINED CHILD_ROW)
    list(APPEND CORVANTA_SETTINGS_TABLE "${CHILD_ROW}")
  endif()
  file(WRITE "${WORK_DIR}/test.json" "${CHILD_JSON}")
  corvanta_generate_settings(test "${WORK_DIR}/test.json" "" source)
  message(STATUS "generated ${source}")
  return()
endif()

file(READ "${SOURCE_DIR}/settings/production.json" production)
set(failures "")

# check_case(<name> <expected text> <json> [<extra table row>])
function(check_case name expected json)
  set(child_row "")
  if(ARGC GREATER 3)
    set(child_row "-DCHILD_ROW=${ARGV3}")
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}/${name}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DWORK_DIR=${WORK_DIR}/${name}
                          "-DCHILD_JSON=${json}" ${child_row} -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  string(FIND "${said}" "${expected}" found)
  if(found EQUAL -1)
    set(failures "${failures}\n  ${name}: expected \"${expected}\", got: ${said}" PARENT_SCOPE)
  endif()
endfunction()

string(JSON without_probe REMOVE "${production}" dns_probe_name)
string(JSON numeric_version SET "${production}" product_version 7)
string(JSON short_list REMOVE "${production}" connectivity_urls 19)
string(JSON plain_http_url SET "${production}" connectivity_urls 3 [["http://example.test/"]])
string(JSON refused_endpoint SET "${production}" notify_endpoint [["http://192.0.2.1/"]])
string(JSON short_pin SET "${production}" pinned_fingerprint [["abc"]])
string(JSON resolver_name SET "${production}" public_resolver [["dns.example"]])
string(JSON empty_target SET "${production}" traceroute_target [[""]])
check_case(missing "key \"dns_probe_name\" is missing" "${without_probe}")
check_case(type "key \"product_version\" must be a string" "${numeric_version}")
check_case(count "key \"connectivity_urls\" holds 19 URLs, not 20" "${short_list}")
check_case(entry "key \"connectivity_urls\" entry 3 is not an https URL" "${plain_http_url}")
check_case(endpoint "key \"notify_endpoint\" must be an https URL, or http to a loopback" "${refused_endpoint}")
check_case(pin "key \"pinned_fingerprint\" must be 64 hexadecimal digits" "${short_pin}")
check_case(resolver "key \"public_resolver\" must be an IPv4 address" "${resolver_name}")
check_case(empty "key \"traceroute_target\" must not be empty" "${empty_target}")
check_case(row "settings table: a row needs five cells" "${production}" "extra_key | text | any")

# One row more: the struct gets the field with its comment, the source its value.
string(JSON with_extra SET "${production}" log_upload_url [["https://uploads.example/"]])
check_case(added "generated" "${with_extra}" "log_upload_url | text | https-url | tool | where logs go")
file(READ "${WORK_DIR}/added/generated/corvanta_build_settings.h" header)
file(READ "${WORK_DIR}/added/generated/settings_test.cc" source)
if(NOT header MATCHES "std::string_view log_upload_url;  // where logs go")
  string(APPEND failures "\n  added: the struct lacks the new field:\n${header}")
endif()
if(NOT source MATCHES "\\.log_upload_url = R\"corvanta\\(https://uploads\\.example/\\)corvanta\"")
  string(APPEND failures "\n  added: the source lacks the new value:\n${source}")
endif()

if(failures)
  message(FATAL_ERROR "settings table:${failures}")
endif()
