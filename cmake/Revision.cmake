# Records the full commit id of the source tree at every build. A tree without version
# control gets an empty revision, and `version` prints its short form.
set(CORVANTA_REVISION_CC ${CMAKE_BINARY_DIR}/generated/revision.cc)
add_custom_target(corvanta_revision_stamp
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${CORVANTA_REVISION_CC}
          -P ${CMAKE_SOURCE_DIR}/cmake/WriteRevision.cmake
  BYPRODUCTS ${CORVANTA_REVISION_CC}
  COMMENT "Recording the source revision")
add_library(corvanta_revision STATIC ${CORVANTA_REVISION_CC})
add_dependencies(corvanta_revision corvanta_revision_stamp)
target_include_directories(corvanta_revision PUBLIC ${CMAKE_SOURCE_DIR})
