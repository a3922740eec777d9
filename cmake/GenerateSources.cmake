# cmake -DSOURCE_DIR=<tree> -DBINARY_DIR=<dir> -P cmake/GenerateSources.cmake
# Writes the generated sources of the production build (settings and revision) into
# <dir>/generated as a configured build does, for compiling without a configured build.
set(CMAKE_SOURCE_DIR "${SOURCE_DIR}")
set(CMAKE_BINARY_DIR "${BINARY_DIR}")
include(${SOURCE_DIR}/cmake/Settings.cmake)
corvanta_generate_settings(production "${SOURCE_DIR}/settings/production.json" "" settings_source)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DOUTPUT=${BINARY_DIR}/generated/revision.cc
          -P ${SOURCE_DIR}/cmake/WriteRevision.cmake
  COMMAND_ERROR_IS_FATAL ANY)
