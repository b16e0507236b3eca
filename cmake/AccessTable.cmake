# The access rules in core/bridge/capabilities are resolved while building into a
# C++ source holding the fixed access table; the program carries no rule text.
# An unknown permission or a malformed file stops the build with a message,
# and so does a key granted here that the bridge's operation table
# (core/bridge/bridge.cc) lacks, or an operation of that table no permission defines.
set(ACCESS_RULES_DIR ${CMAKE_SOURCE_DIR}/core/bridge/capabilities)
file(GLOB ACCESS_PERMISSION_FILES CONFIGURE_DEPENDS ${ACCESS_RULES_DIR}/permissions/*.json)
file(GLOB ACCESS_CAPABILITY_FILES CONFIGURE_DEPENDS ${ACCESS_RULES_DIR}/*.json)
set(ACCESS_TABLE_SOURCE ${CMAKE_BINARY_DIR}/generated/access_table.cc)
add_custom_command(
  OUTPUT ${ACCESS_TABLE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND resolve_capabilities ${ACCESS_TABLE_SOURCE} ${TOVRELUNKA_SERVICE_BASE_URL}
          --check-operations --permissions ${ACCESS_PERMISSION_FILES}
          --capabilities ${ACCESS_CAPABILITY_FILES}
  DEPENDS resolve_capabilities ${ACCESS_PERMISSION_FILES} ${ACCESS_CAPABILITY_FILES}
  COMMENT "Resolving the access rules into the access table"
  VERBATIM)
add_custom_target(generated_access_table DEPENDS ${ACCESS_TABLE_SOURCE})
add_library(tovrelunka_access_table STATIC ${ACCESS_TABLE_SOURCE})
target_link_libraries(tovrelunka_access_table PUBLIC tovrelunka_bridge)
