# cmake -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder> -P revision_test.cmake
# The revision a build records: the commit of a clean tree, "<commit>-modified" once a tracked
# file differs from it (in the work tree or staged), nothing outside a git clone.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/tree")
set(tree "${WORK_DIR}/tree")
set(failures "")

function(git)
  execute_process(COMMAND git -C "${tree}" -c user.name=test -c user.email=test@invalid
                          -c commit.gpgsign=false ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git ${ARGN}: ${err}")
  endif()
  set(git_out "${out}" PARENT_SCOPE)
endfunction()

# expect_revision(<case> <revision>): the source written for the tree records <revision>.
function(expect_revision name expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DOUTPUT=${WORK_DIR}/revision.cc
                          -P ${SOURCE_DIR}/cmake/WriteRevision.cmake
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  file(READ "${WORK_DIR}/revision.cc" written)
  if(expected STREQUAL "")
    set(wanted "entries = {}")
  else()
    set(wanted "entries = {{\"vcs.revision\", \"${expected}\"}}")
  endif()
  string(FIND "${written}" "${wanted}" at)
  if(NOT status EQUAL 0 OR at EQUAL -1)
    set(failures "${failures}\n${name}: wanted ${wanted} in:\n${written}${err}" PARENT_SCOPE)
  endif()
endfunction()

file(WRITE "${tree}/source.cc" "int Answer() { return 42; }\n")
expect_revision("outside a clone" "")
git(init -q)
git(add source.cc)
git(commit -q -m first)
git(rev-parse HEAD)
set(commit "${git_out}")
expect_revision("clean" "${commit}")
file(WRITE "${tree}/notes.txt" "not tracked\n")
expect_revision("an untracked file" "${commit}")
file(WRITE "${tree}/source.cc" "int Answer() { return 43; }\n")
expect_revision("a changed file" "${commit}-modified")
git(add source.cc)
expect_revision("a staged change" "${commit}-modified")
git(commit -q -m second)
git(rev-parse HEAD)
expect_revision("committed again" "${git_out}")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
