# Settings of a Windows x64 build (configured with the tool chain file
# cmake/mingw-w64-x86_64.cmake), included by the root CMakeLists.txt, and the
# way its tests run: under wine, one CTest entry per test suite, label
# "windows".
enable_language(RC)

# One executable file each, with the C and C++ runtimes linked in: nothing
# to install beside them.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
add_link_options(-static)
# GCC 12 reports a false overlap inside std::string's operator+ at -O3
# (core/links/scheme_registration.cc).
add_compile_options(-Wno-restrict)

if(NOT TOVRELUNKA_BUILD_TESTS)
  return()
endif()

# The tests run under wine, which shows the build machine's root folder as
# drive Z:. A path compiled into a test names the file by that drive.
if(CMAKE_HOST_WIN32)
  set(TOVRELUNKA_TEST_PATH_PREFIX "")
else()
  set(TOVRELUNKA_TEST_PATH_PREFIX "Z:")
  set(TOVRELUNKA_WINE_RUN ${CMAKE_SOURCE_DIR}/windows/tests/wine-run)
  set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix for the tests")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOVRELUNKA_WINE_RUN} ${WINE_PREFIX})
  # Made once, before any test runs.
  add_test(NAME windows_prefix COMMAND ${TOVRELUNKA_WINE_RUN} ${WINE_PREFIX} --init)
  set_tests_properties(windows_prefix PROPERTIES LABELS windows FIXTURES_SETUP wine)
endif()

# GoogleTest has no build for the target here: it is built from the sources
# Debian ships (package googletest), giving the same GTest:: targets.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# tovrelunka_add_windows_tests(PROGRAM SOURCE...)
# One CTest entry per test suite found in the sources, each running PROGRAM
# under wine filtered to that suite (starting wine once per test would cost
# more than most tests). Value-parameterized and typed suites are matched
# with their instantiation prefix. Suites listed in the variable
# TOVRELUNKA_OWN_RUNNER_SUITES are left to the caller, which runs them its
# own way.
function(tovrelunka_add_windows_tests program)
  set(suites)
  foreach(f IN LISTS ARGN)
    file(STRINGS ${f} lines REGEX "^(TYPED_)?TEST(_F|_P)?\\([A-Za-z0-9_]+,")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^(TYPED_)?TEST(_F|_P)?\\(([A-Za-z0-9_]+),.*" "\\3" suite "${line}")
      list(APPEND suites ${suite})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
  if(TOVRELUNKA_OWN_RUNNER_SUITES)
    list(REMOVE_ITEM suites ${TOVRELUNKA_OWN_RUNNER_SUITES})
  endif()
  foreach(suite IN LISTS suites)
    add_test(NAME ${program}.${suite}
      COMMAND ${program} --gtest_filter=${suite}.*:${suite}/*:*/${suite}.*:*/${suite}/*)
    set_tests_properties(${program}.${suite} PROPERTIES
      LABELS windows FIXTURES_REQUIRED wine TIMEOUT 300)
  endforeach()
endfunction()
