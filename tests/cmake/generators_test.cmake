# The tree configures and builds with every generator CMake offers on Linux:
# each one configures a copy of the project (no window shell, tests or
# benchmarks) into WORK/<generator> and builds the generated sources, which
# are the steps that differ between generators (a generated file's folder,
# say, is made by Ninja by itself and by the Makefile generators not at all).
#   cmake -DSOURCE=<tree> -DWORK=<folder> [-DGENERATORS=a;b] -P generators_test.cmake
if(NOT GENERATORS)
  set(GENERATORS "Unix Makefiles" "Ninja" "Ninja Multi-Config")
endif()
set(expected
  generated/url/idna_tables.cc
  generated/access_table.cc
  public/compiled_assets.cc
  generated/page/retry_page_template.cc)

set(failures 0)
foreach(generator IN LISTS GENERATORS)
  string(REPLACE " " "-" name "${generator}")
  set(dir ${WORK}/${name})
  file(REMOVE_RECURSE ${dir})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${dir} -G "${generator}"
            -DTOVRELUNKA_BUILD_SHELL=OFF -DTOVRELUNKA_BUILD_TESTS=OFF
            -DTOVRELUNKA_BUILD_BENCHMARKS=OFF
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${generator}: configure failed (${rc})\n${out}${err}")
    math(EXPR failures "${failures}+1")
    continue()
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${dir} --target generated_sources --config RelWithDebInfo -j2
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${generator}: build of the generated sources failed (${rc})\n${out}${err}")
    math(EXPR failures "${failures}+1")
    continue()
  endif()
  foreach(file IN LISTS expected)
    if(NOT EXISTS ${dir}/${file})
      message(SEND_ERROR "${generator}: ${file} was not generated")
      math(EXPR failures "${failures}+1")
    endif()
  endforeach()
  message(STATUS "${generator}: generated sources built")
  file(REMOVE_RECURSE ${dir})
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} generator case(s) failed")
endif()
