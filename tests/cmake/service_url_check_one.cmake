# Runs the service-origin check on URL and prints the derived identifier.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ServiceUrl.cmake)
tovrelunka_check_service_url("${URL}" host identifier loopback)
message(STATUS "IDENTIFIER=${identifier}")
