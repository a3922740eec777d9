# cmake -DSOURCE_DIR=<source tree> -P endpoint_settings_test.cmake
# Which reporting endpoints a settings file may name, and how a refused one stops the
# configure step.
include(${SOURCE_DIR}/cmake/Settings.cmake)

# Run by the rows below in a child cmake: reads sessions_endpoint from CHILD_JSON.
if(DEFINED CHILD_JSON)
  _corvanta_read_text(value "${CHILD_JSON}" "test.json" sessions_endpoint optional "https://sessions.example"
                      report-endpoint "")
  message(STATUS "accepted ${value}")
  return()
endif()

set(failures "")

set(accepted
  "https://notify.bugsnag.com"
  "https://sessions.bugsnag.com/sessions?x=1"
  "https://[2001:db8::1]:8443/"
  "http://127.0.0.1:18446/"
  "http://127.0.0.1"
  "http://127.255.255.254:9/sessions"
  "http://[::1]:18446/")
set(refused
  ""
  "https://"
  "https://user@notify.bugsnag.com/"
  "HTTP://192.0.2.1/"
  "http://192.0.2.1/"
  "http://localhost:18446/"
  "http://127.0.0.1@evil.test/"
  "http://127.0.0.1.evil.test/"
  "http://127.0.0.256/"
  "http://127.00.0.1/"
  "http://[::ffff:127.0.0.1]/"
  "ftp://127.0.0.1/"
  "127.0.0.1:18446")
foreach(url IN LISTS accepted)
  corvanta_endpoint_problem(why "${url}")
  if(why)
    string(APPEND failures "\n  refused ${url}: ${why}")
  endif()
endforeach()
foreach(url IN LISTS refused)
  corvanta_endpoint_problem(why "${url}")
  if(NOT why)
    string(APPEND failures "\n  accepted ${url}")
  endif()
endforeach()

# Settings file content -> what the configure step says.
set(rows
  [[{"sessions_endpoint": "http://192.0.2.1/"}=settings test.json: key "sessions_endpoint" must be an https URL, or http to a loopback address (127.0.0.0/8 or [::1])]]
  [[{"sessions_endpoint": 9}=settings test.json: key "sessions_endpoint" must be a string]]
  [[{}=accepted https://sessions.example]]
  [[{"sessions_endpoint": "http://127.0.0.1:9/s"}=accepted http://127.0.0.1:9/s]])
foreach(row IN LISTS rows)
  string(FIND "${row}" "=" at)
  string(SUBSTRING "${row}" 0 ${at} json)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${row}" ${at} -1 expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} "-DCHILD_JSON=${json}"
                          -P ${CMAKE_CURRENT_LIST_FILE}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  string(FIND "${said}" "${expected}" found)
  if(found EQUAL -1)
    string(APPEND failures "\n  ${json}: expected \"${expected}\", got: ${said}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "reporting endpoint settings:${failures}")
endif()
