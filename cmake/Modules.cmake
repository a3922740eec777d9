# One static library per module, declared with its sources and the modules it uses:
#
#   corvanta_module(<dir>
#     SOURCES <file>...         built on every platform
#     LINUX <file>... DARWIN <file>...   the platform files, chosen with if(APPLE)
#     USES <target>...          modules (declared earlier) and external libraries it links
#     TESTS <file>... LINUX_TESTS <file>... DARWIN_TESTS <file>...)
#
# <dir> is relative to the calling CMakeLists (vantlib/ or app/); the target is named after
# both, e.g. vantlib/http -> vantlib_http. The declaration is checked at configure time:
# - every module it uses is declared before it, so the modules cannot form a cycle;
# - every #include "vantlib/<m>/..." or "app/<m>/..." in its own sources names itself or a
#   module it uses, and the library includes no header of the tool (app/build_settings.h);
# - every .cc in its folder appears in one of its lists, so no source or test is left out;
# - a source of the tool includes no header of libcurl or OpenSSL, neither itself nor through a
#   header of the library: those stay inside vantlib/.
# Unit tests are gathered per tree in the global property CORVANTA_<TREE>_TESTS.
function(corvanta_module dir)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""  ""
                        "SOURCES;LINUX;DARWIN;USES;TESTS;LINUX_TESTS;DARWIN_TESTS")
  get_filename_component(tree "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(target "${tree}_${dir}")
  set(folder "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")

  corvanta_check_all_listed(${target} "${folder}"
    ${arg_SOURCES} ${arg_LINUX} ${arg_DARWIN} ${arg_TESTS} ${arg_LINUX_TESTS} ${arg_DARWIN_TESTS})
  if(APPLE)
    set(platform_sources ${arg_DARWIN})
    set(platform_tests ${arg_DARWIN_TESTS})
  else()
    set(platform_sources ${arg_LINUX})
    set(platform_tests ${arg_LINUX_TESTS})
  endif()
  list(TRANSFORM arg_SOURCES PREPEND "${folder}/")
  list(TRANSFORM platform_sources PREPEND "${folder}/")
  add_library(${target} STATIC ${arg_SOURCES} ${platform_sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})

  set(module_uses "")
  foreach(use IN LISTS arg_USES)
    if(use MATCHES "^(vantlib|app)_")
      if(NOT TARGET ${use})
        message(FATAL_ERROR "${target} uses ${use}, which is not declared before it")
      endif()
      string(REPLACE "_" "/" use_dir "${use}")
      list(APPEND module_uses "${use_dir}")
    endif()
  endforeach()
  target_link_libraries(${target} PUBLIC ${arg_USES})

  _corvanta_check_includes(${target} "${tree}/${dir}" "${module_uses}" "${folder}")

  set(tests ${arg_TESTS} ${platform_tests})
  list(TRANSFORM tests PREPEND "${folder}/")
  string(TOUPPER "${tree}" tree_upper)
  set_property(GLOBAL APPEND PROPERTY CORVANTA_${tree_upper}_TESTS ${tests})
endfunction()

function(_corvanta_check_includes target self uses folder)
  file(GLOB files CONFIGURE_DEPENDS "${folder}/*.h" "${folder}/*.cc")
  list(FILTER files EXCLUDE REGEX "_test\\.cc$")
  foreach(file IN LISTS files)
    if(self MATCHES "^app/")
      corvanta_check_no_third_party_headers("${file}")
    endif()
    file(STRINGS "${file}" lines REGEX "^#include \"(vantlib|app)/")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${file}")
      if(NOT line MATCHES "\"(vantlib|app)/[a-z_]+/")
        # A header of the tool itself (app/build_settings.h): never for the library.
        if(self MATCHES "^vantlib/")
          message(FATAL_ERROR "${shown} includes a header of the tool: ${line}")
        endif()
        continue()
      endif()
      string(REGEX MATCH "\"((vantlib|app)/[a-z_]+)/" ignored "${line}")
      set(included "${CMAKE_MATCH_1}")
      if(NOT included STREQUAL self AND NOT included IN_LIST uses)
        string(REPLACE "/" "_" needed "${included}")
        message(FATAL_ERROR "${shown} includes ${included}/, but ${target} does not use ${needed}")
      endif()
    endforeach()
  endforeach()
endfunction()

function(corvanta_check_all_listed target folder)
  file(GLOB found RELATIVE "${folder}" CONFIGURE_DEPENDS "${folder}/*.cc")
  foreach(file IN LISTS found)
    if(NOT file IN_LIST ARGN)
      message(FATAL_ERROR "${folder}/${file} is in none of the lists of ${target}")
    endif()
  endforeach()
endfunction()

# corvanta_check_no_third_party_headers(<file>): stops the configure step when <file> includes a
# header of libcurl or OpenSSL, itself or through headers of the library, naming the way.
function(corvanta_check_no_third_party_headers file)
  _corvanta_third_party_path("${file}" path)
  if(path)
    file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${file}")
    list(JOIN path " -> " way)
    message(FATAL_ERROR "${shown} includes ${way}: libcurl's and OpenSSL's headers stay inside vantlib/")
  endif()
endfunction()

# _corvanta_third_party_path(<file> <out>): the includes that lead from <file> to a header of
# libcurl or OpenSSL (the library's headers on the way, that header last), or empty. Each header's
# answer is kept for the rest of the configure step.
function(_corvanta_third_party_path file out)
  get_property(known GLOBAL PROPERTY "CORVANTA_THIRD_PARTY_PATH:${file}" SET)
  if(known)
    get_property(path GLOBAL PROPERTY "CORVANTA_THIRD_PARTY_PATH:${file}")
    set(${out} "${path}" PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY "CORVANTA_THIRD_PARTY_PATH:${file}" "")  # an include cycle ends here
  set(path "")
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]((curl|openssl)/|vantlib/)")
  foreach(line IN LISTS lines)
    if(line MATCHES "<((curl|openssl)/[^>]+)>")
      set(path "<${CMAKE_MATCH_1}>")
      break()
    endif()
    if(line MATCHES "\"(vantlib/[^\"]+)\"" AND EXISTS "${CMAKE_SOURCE_DIR}/${CMAKE_MATCH_1}")
      set(header "${CMAKE_MATCH_1}")
      _corvanta_third_party_path("${CMAKE_SOURCE_DIR}/${header}" inner)
      if(inner)
        set(path "${header};${inner}")
        break()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY "CORVANTA_THIRD_PARTY_PATH:${file}" "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
