# cmake -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder> -P third_party_headers_test.cmake
# The configure step refuses a source of the tool that reaches a libcurl or OpenSSL header, by
# itself or through the library's headers, and names the way; other sources pass.

# Run by the rows below in a child cmake, with the fixture tree as the source tree.
if(DEFINED CHILD_FILE)
  set(CMAKE_SOURCE_DIR "${WORK_DIR}/tree")
  include(${SOURCE_DIR}/cmake/Modules.cmake)
  corvanta_check_no_third_party_headers("${CMAKE_SOURCE_DIR}/${CHILD_FILE}")
  message(STATUS "passed")
  return()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
set(tree "${WORK_DIR}/tree")
file(WRITE "${tree}/vantlib/http/transfer.h" "#pragma once\n#include <curl/curl.h>\n")
file(WRITE "${tree}/vantlib/http/client.h" "#pragma once\n#include <string>\n#include \"vantlib/http/transfer.h\"\n")
file(WRITE "${tree}/vantlib/http/limits.h" "#pragma once\n#include <chrono>\n")
file(WRITE "${tree}/vantlib/base/ring_a.h" "#pragma once\n#include \"vantlib/base/ring_b.h\"\n")
file(WRITE "${tree}/vantlib/base/ring_b.h" "#pragma once\n#include \"vantlib/base/ring_a.h\"\n")
file(WRITE "${tree}/app/probe/direct.cc" "#include <fmt/format.h>\n#  include <openssl/ssl.h>\n")
file(WRITE "${tree}/app/probe/through.cc" "#include \"vantlib/http/limits.h\"\n#include \"vantlib/http/client.h\"\n")
file(WRITE "${tree}/app/probe/clean.cc"
     "#include \"vantlib/http/limits.h\"\n#include \"vantlib/base/ring_a.h\"\n// #include <curl/curl.h> in a comment\n")

set(failures "")
foreach(row IN ITEMS
    "app/probe/direct.cc|app/probe/direct.cc includes <openssl/ssl.h>: libcurl's and OpenSSL's headers stay inside vantlib/"
    "app/probe/through.cc|app/probe/through.cc includes vantlib/http/client.h -> vantlib/http/transfer.h -> <curl/curl.h>"
    "app/probe/clean.cc|passed")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 file)
  list(GET row 1 expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DWORK_DIR=${WORK_DIR}
                          -DCHILD_FILE=${file} -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  string(FIND "${said}" "${expected}" found)
  if(found EQUAL -1)
    list(APPEND failures "${file}: expected \"${expected}\", got: ${said}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
