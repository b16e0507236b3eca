# The launcher must load nothing but the C library: a later copy runs only
# the launcher, and every shared library it maps (the C++ runtime, ICU and
# its 30 MiB data file) lengthens a hand-over several times over.
#   cmake -DLAUNCHER=<path to tovrelunka-rizi> -P launcher_libraries_test.cmake
execute_process(COMMAND readelf --dynamic "${LAUNCHER}"
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${LAUNCHER}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]]*\\]" needed "${dynamic}")
set(unexpected)
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" library "${entry}")
  if(NOT library MATCHES "^(libc\\.so\\.[0-9]+|ld-linux[-a-z0-9_]*\\.so\\.[0-9]+)$")
    list(APPEND unexpected "${library}")
  endif()
endforeach()
if(unexpected)
  message(FATAL_ERROR "the launcher needs shared libraries beyond the C library: ${unexpected}")
endif()
if(NOT needed)
  message(FATAL_ERROR "no NEEDED entries found in ${LAUNCHER}: is it a dynamic executable?")
endif()
