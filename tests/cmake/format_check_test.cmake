# cmake -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder> -P format_check_test.cmake
# scripts/check-format passes a source as the tree's format makes it and refuses one that is not;
# of several, it names only those that are not.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/formatted.cc" "int Answer() { return 42; }\n")
file(WRITE "${WORK_DIR}/misformatted.cc" "int  Answer( ) {return 42;}\n")

set(failures "")
foreach(row IN ITEMS "formatted.cc=0" "misformatted.cc=1" "formatted.cc,misformatted.cc=1")
  string(REPLACE "=" ";" row "${row}")
  list(GET row 0 files)
  list(GET row 1 expected)
  string(REPLACE "," ";" files "${files}")
  list(TRANSFORM files PREPEND "${WORK_DIR}/" OUTPUT_VARIABLE paths)
  execute_process(COMMAND "${SOURCE_DIR}/scripts/check-format" ${paths}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL expected)
    list(APPEND failures "${files}: exit ${status}, expected ${expected}: ${out}${err}")
  elseif(expected STREQUAL "1" AND NOT err MATCHES "misformatted\\.cc")
    list(APPEND failures "${files}: the refusal does not name the file: ${err}")
  elseif(err MATCHES "[^s]formatted\\.cc")
    list(APPEND failures "${files}: the refusal names a formatted file: ${err}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
