# The build-time check between the bridge's operation table and the access
# rules: the resolver accepts the program's own rules and stops, naming the
# key, when a copy of them is changed so that the two disagree.
#   cmake -DRESOLVER=<resolve_capabilities> -DRULES=<core/bridge/capabilities>
#         -DWORK=<scratch folder> -P access_rules_check_test.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var RESOLVER RULES WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# Each case: a name, the change made to the copy of the rules, and the text
# the resolver's error must hold ("" for success), separated by "~".
set(cases
  "unchanged~~"
  "granted-without-operation~grant-window-close~\"plugin:window|close\" is granted, but the bridge has no operation for it"
  "operation-not-defined~drop-window-title~the bridge's operation \"plugin:window|title\" is not defined by any permission file"
  "unsupported-group-not-defined~drop-tray-group~the bridge's operation \"plugin:tray|*\" is not defined by any permission file")

function(change_rules dir change)
  if(change STREQUAL "grant-window-close")
    file(WRITE ${dir}/close.json [=[
{
  "identifier": "close-window",
  "context": "local",
  "windows": ["main"],
  "permissions": ["window:allow-close"]
}
]=])
  elseif(change STREQUAL "drop-window-title")
    file(READ ${dir}/permissions/window.json text)
    string(REPLACE ", \"title\"" "" text "${text}")
    file(WRITE ${dir}/permissions/window.json "${text}")
  elseif(change STREQUAL "drop-tray-group")
    file(REMOVE ${dir}/permissions/tray.json)
    file(READ ${dir}/main.json text)
    string(REGEX REPLACE "\"tray:default\",[ \n]*" "" text "${text}")
    file(WRITE ${dir}/main.json "${text}")
  endif()
endfunction()

set(failures 0)
foreach(row IN LISTS cases)
  string(REPLACE "~" ";" parts "${row}")
  list(GET parts 0 name)
  list(GET parts 1 change)
  list(GET parts 2 want)
  set(dir ${WORK}/${name})
  file(REMOVE_RECURSE ${dir})
  file(COPY ${RULES}/ DESTINATION ${dir})
  change_rules(${dir} "${change}")
  file(GLOB permission_files ${dir}/permissions/*.json)
  file(GLOB capability_files ${dir}/*.json)
  execute_process(
    COMMAND ${RESOLVER} ${dir}/access_table.cc http://127.0.0.1:8765
            --check-operations --permissions ${permission_files} --capabilities ${capability_files}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(want STREQUAL "")
    if(NOT rc EQUAL 0 OR NOT EXISTS ${dir}/access_table.cc)
      message(SEND_ERROR "${name}: expected the rules to resolve, got rc=${rc} ${err}")
      math(EXPR failures "${failures}+1")
    endif()
    continue()
  endif()
  string(FIND "${err}" "${want}" at)
  if(rc EQUAL 0 OR at EQUAL -1 OR EXISTS ${dir}/access_table.cc)
    message(SEND_ERROR "${name}: expected a build error naming the key, got rc=${rc} ${err}")
    math(EXPR failures "${failures}+1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} access rule check case(s) failed")
endif()
