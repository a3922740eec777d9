# Build settings: a JSON file turned into a generated source that defines
# corvanta::Settings(). Each executable links the variant it is built for
# (corvanta_add_settings).
# A malformed file, a missing key or a list that is not 20 URLs stops the configure step.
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

function(_corvanta_text out json file key)
  string(JSON type ERROR_VARIABLE err TYPE "${json}" ${key})
  if(err)
    _corvanta_fail("${file}" "${key}" "is missing")
  elseif(NOT type STREQUAL "STRING")
    _corvanta_fail("${file}" "${key}" "must be a string")
  endif()
  string(JSON value GET "${json}" ${key})
  set(${out} "${value}" PARENT_SCOPE)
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

# Optional endpoint settings default to the hosted service.
function(_corvanta_endpoint out json file key default)
  string(JSON type ERROR_VARIABLE err TYPE "${json}" ${key})
  if(err)
    set(value "${default}")
  elseif(NOT type STREQUAL "STRING")
    _corvanta_fail("${file}" "${key}" "must be a string")
  else()
    string(JSON value GET "${json}" ${key})
  endif()
  corvanta_endpoint_problem(why "${value}")
  if(why)
    _corvanta_fail("${file}" "${key}" "${why}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# corvanta_generate_settings(<variant> <json file> <api key> <out var>): writes
# generated/settings_<variant>.cc and stores its path in <out var>. @VAR@ references in the
# file are replaced by CMake variables first (the test world uses them for its paths).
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

  set(lines "")
  foreach(key product_version support_address dns_probe_name public_resolver
          certificate_test_url fingerprints_url traceroute_target pinned_fingerprint
          ca_bundle agent_config_path)
    _corvanta_text(value "${json}" "${file}" ${key})
    set(v_${key} "${value}")
    _corvanta_literal(lit "${value}" "${file}" ${key})
    string(APPEND lines "      .${key} = ${lit},\n")
  endforeach()

  foreach(pair "notify_endpoint;https://notify.bugsnag.com" "sessions_endpoint;https://sessions.bugsnag.com")
    list(GET pair 0 key)
    list(GET pair 1 default)
    _corvanta_endpoint(value "${json}" "${file}" ${key} "${default}")
    _corvanta_literal(lit "${value}" "${file}" ${key})
    string(APPEND lines "      .${key} = ${lit},\n")
  endforeach()

  foreach(key product_version dns_probe_name certificate_test_url fingerprints_url
          traceroute_target agent_config_path)
    if(v_${key} STREQUAL "")
      _corvanta_fail("${file}" "${key}" "must not be empty")
    endif()
  endforeach()
  if(NOT v_pinned_fingerprint MATCHES "^[0-9a-fA-F]+$")
    _corvanta_fail("${file}" pinned_fingerprint "must be 64 hexadecimal digits")
  endif()
  string(LENGTH "${v_pinned_fingerprint}" pin_length)
  if(NOT pin_length EQUAL 64)
    _corvanta_fail("${file}" pinned_fingerprint "must be 64 hexadecimal digits")
  endif()
  if(NOT v_public_resolver MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+(:[0-9]+)?$")
    _corvanta_fail("${file}" public_resolver "must be an IPv4 address, optionally with :port")
  endif()

  string(JSON urls_type ERROR_VARIABLE err TYPE "${json}" connectivity_urls)
  if(err OR NOT urls_type STREQUAL "ARRAY")
    _corvanta_fail("${file}" connectivity_urls "must be a list of 20 URLs")
  endif()
  string(JSON count LENGTH "${json}" connectivity_urls)
  if(NOT count EQUAL 20)
    _corvanta_fail("${file}" connectivity_urls "holds ${count} URLs, not 20")
  endif()
  set(url_lines "")
  foreach(i RANGE 19)
    string(JSON t TYPE "${json}" connectivity_urls ${i})
    string(JSON u GET "${json}" connectivity_urls ${i})
    if(NOT t STREQUAL "STRING" OR NOT u MATCHES "^https://")
      _corvanta_fail("${file}" connectivity_urls "entry ${i} is not an https URL")
    endif()
    _corvanta_literal(lit "${u}" "${file}" connectivity_urls)
    string(APPEND url_lines "          ${lit},\n")
  endforeach()

  _corvanta_literal(key_literal "${api_key}" "${file}" bugsnag_api_key)
  set(CORVANTA_SETTING_LINES "${lines}")
  set(CORVANTA_URL_LINES "${url_lines}")
  set(CORVANTA_API_KEY_LITERAL "${key_literal}")
  set(output ${CORVANTA_GENERATED_DIR}/settings_${variant}.cc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/settings.cc.in ${output} @ONLY)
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
