# One core feature folder = one static library `tovrelunka_<name>` whose
# include root is the folder itself: a file can include only the headers of
# the features its target links, so the dependencies below are the real ones.
# Sources are picked up by pattern, so adding a module needs no edit:
#   foo.cc          part of the library
#   foo_posix.cc    part of the library on POSIX systems only
#   foo_win32.cc    part of the library on Windows only
#   foo_test.cc     unit tests: one test program per feature, label "unit"
#   foo_bench.cc    Google Benchmark (bench/ builds them)
#   foo_fuzz.cc     libFuzzer target (TOVRELUNKA_FUZZ=ON, core/CMakeLists.txt)
#
# tovrelunka_core_feature(NAME
#   [DEPENDS feature...]          features whose headers this one's use
#   [LIBS target...]              other libraries, public
#   [PRIVATE_LIBS target...]      libraries only the .cc files use
#   [EXTRA_SOURCES file...]       generated sources
#   [TEST_LIBS target...])        what the tests need besides the feature
function(tovrelunka_core_feature name)
  cmake_parse_arguments(F "" "" "DEPENDS;LIBS;PRIVATE_LIBS;EXTRA_SOURCES;TEST_LIBS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  set(sources ${F_EXTRA_SOURCES})
  set(tests)
  foreach(f IN LISTS all)
    get_filename_component(stem ${f} NAME_WE)
    if(stem MATCHES "_test$")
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

  set(deps)
  foreach(d IN LISTS F_DEPENDS)
    list(APPEND deps tovrelunka_${d})
  endforeach()
  set(target tovrelunka_${name})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_link_libraries(${target} PUBLIC ${deps} ${F_LIBS} PRIVATE ${F_PRIVATE_LIBS})

  # The fuzz build compiles every feature's sources once more, instrumented.
  set_property(GLOBAL APPEND PROPERTY TOVRELUNKA_CORE_SOURCES ${sources})
  set_property(GLOBAL APPEND PROPERTY TOVRELUNKA_CORE_INCLUDES ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY TOVRELUNKA_CORE_LIBS ${F_LIBS} ${F_PRIVATE_LIBS})

  if(TOVRELUNKA_BUILD_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${target} ${F_TEST_LIBS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      TOVRELUNKA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      TOVRELUNKA_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name}_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
