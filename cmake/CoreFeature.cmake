# One core feature folder = one static library `tovrelunka_<name>` whose
# include root is the folder itself: a file can include only the headers of
# the features its target links, so the dependencies below are the real ones.
# The roots are quote-only (-iquote): `#include "process.h"` finds ours,
# while a system header's `#include <process.h>` (mingw's pthread.h includes
# the C runtime's) never does.
# Sources are picked up by pattern, so adding a module needs no edit:
#   foo.cc          part of the library
#   foo_posix.cc    part of the library on POSIX systems only
#   foo_win32.cc    part of the library on Windows only
#   foo_test.cc     unit tests: one test program per feature, label "unit"
#                   (in a Windows build: label "windows", run under wine)
#   foo_posix_test.cc, foo_win32_test.cc   unit tests for that system only
#   foo_bench.cc    Google Benchmark (bench/ builds them)
#   foo_fuzz.cc     libFuzzer target (TOVRELUNKA_FUZZ=ON, core/CMakeLists.txt)
#
# tovrelunka_core_feature(NAME
#   [DEPENDS feature...]          features whose headers this one's use
#   [LIBS target...]              other libraries, public
#   [PRIVATE_LIBS target...]      libraries only the .cc files use
#   [EXTRA_SOURCES file...]       generated sources
#   [TEST_LIBS target...]         what the tests need besides the feature
#   [NEEDS lib | lib:stem ...]    a library that not every build has
#                                 (TOVRELUNKA_LIBRARY_<lib>, core/CMakeLists.txt),
#                                 linked privately to the feature and its
#                                 tests; needed by the whole feature, or only
#                                 by the module stem (stem.cc, stem_posix.cc,
#                                 stem_win32.cc, stem_test.cc, ...)
#   [POSIX_TESTS file...])        test files that build on POSIX systems only
#
# Where a library the feature needs is missing, or a feature it depends on
# was left out, the feature is left out (with a message); where a library
# that some files need is missing, those files are left out. The features
# built are listed in the global property TOVRELUNKA_CORE_FEATURES.

# Adds DIR as a quote-only include root of TARGET (PUBLIC/PRIVATE/INTERFACE).
function(tovrelunka_include_root target scope dir)
  target_compile_options(${target} ${scope} "-iquote${dir}")
endfunction()

function(tovrelunka_core_feature name)
  cmake_parse_arguments(F "" "" "DEPENDS;LIBS;PRIVATE_LIBS;EXTRA_SOURCES;TEST_LIBS;NEEDS;POSIX_TESTS" ${ARGN})
  get_property(built GLOBAL PROPERTY TOVRELUNKA_CORE_FEATURES)
  set(deps)
  foreach(d IN LISTS F_DEPENDS)
    if(NOT tovrelunka_${d} IN_LIST built)
      message(STATUS "Core feature ${name} left out: it depends on ${d}")
      return()
    endif()
    list(APPEND deps tovrelunka_${d})
  endforeach()
  set(left_out)
  set(needed_libs)
  foreach(need IN LISTS F_NEEDS)
    string(REPLACE ":" ";" need "${need}")
    list(POP_FRONT need lib)
    set(stems ${need})
    if(NOT DEFINED TOVRELUNKA_LIBRARY_${lib})
      if(NOT stems)
        message(STATUS "Core feature ${name} left out: this build has no ${lib}")
        return()
      endif()
      list(APPEND left_out ${stems})
      message(STATUS "Core feature ${name}: ${stems} left out: this build has no ${lib}")
    else()
      list(APPEND needed_libs ${TOVRELUNKA_LIBRARY_${lib}})
    endif()
  endforeach()
  set(posix_tests ${F_POSIX_TESTS})
  list(TRANSFORM posix_tests PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)

  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  set(sources ${F_EXTRA_SOURCES})
  set(tests)
  foreach(f IN LISTS all)
    get_filename_component(stem ${f} NAME_WE)
    string(REGEX REPLACE "_(test|bench|fuzz)$" "" part "${stem}")
    string(REGEX REPLACE "_(posix|win32)$" "" part "${part}")
    if(part IN_LIST left_out)
    elseif(f IN_LIST posix_tests AND NOT UNIX)
    elseif(stem MATCHES "_posix_test$" AND NOT UNIX)
    elseif(stem MATCHES "_win32_test$" AND NOT WIN32)
    elseif(stem MATCHES "_test$")
      list(APPEND tests ${f})
    elseif(stem MATCHES "_bench$")
      set_property(GLOBAL APPEND PROPERTY TOVRELUNKA_CORE_BENCHES ${f})
    elseif(stem MATCHES "_fuzz$")
      set_property(GLOBAL APPEND PROPERTY TOVRELUNKA_CORE_FUZZERS ${f})
    elseif(stem MATCHES "_posix$" AND NOT UNIX)
    elseif(stem MATCHES "_win32$" AND NOT WIN32)
    else()
      list(APPEND sources ${f})
    endif()
  endforeach()

  set(target tovrelunka_${name})
  add_library(${target} STATIC ${sources})
  set_property(GLOBAL APPEND PROPERTY TOVRELUNKA_CORE_FEATURES ${target})
  tovrelunka_include_root(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_link_libraries(${target} PUBLIC ${deps} ${F_LIBS} PRIVATE ${F_PRIVATE_LIBS} ${needed_libs})

  # The fuzz build compiles every feature's sources once more, instrumented.
  set_property(GLOBAL APPEND PROPERTY TOVRELUNKA_CORE_SOURCES ${sources})
  set_property(GLOBAL APPEND PROPERTY TOVRELUNKA_CORE_INCLUDES ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY TOVRELUNKA_CORE_LIBS ${F_LIBS} ${F_PRIVATE_LIBS} ${needed_libs})

  if(TOVRELUNKA_BUILD_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${target} ${F_TEST_LIBS} ${needed_libs}
                                                GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      TOVRELUNKA_SOURCE_DIR="${TOVRELUNKA_TEST_PATH_PREFIX}${CMAKE_SOURCE_DIR}"
      TOVRELUNKA_BINARY_DIR="${TOVRELUNKA_TEST_PATH_PREFIX}${CMAKE_BINARY_DIR}")
    if(WIN32)
      tovrelunka_add_windows_tests(${name}_tests ${tests})
    else()
      gtest_discover_tests(${name}_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
    endif()
  endif()
endfunction()
