# Table of service origins: accepted ones with the identifier they give,
# rejected ones must stop the configure step with a message.
set(accepted
  "http://127.0.0.1:8765|local.tovrelunka.demo"
  "http://localhost:9000|local.tovrelunka.demo"
  "http://[::1]:8080|local.tovrelunka.demo"
  "https://meet.example.com|com.example.meet"
  "https://Meet.Example.COM:8443|com.example.meet"
  "https://a.b.example.com|com.example.b"
  "https://example.com|com.example.desktop"
  "https://10.0.0.5|ip.tovrelunka.10-0-0-5"
  "https://[2001:db8::1]|ip.tovrelunka.2001-db8--1")
set(rejected
  "http://meet.example.com"
  "https://meet.example.com/"
  "https://meet.example.com/app"
  "https://meet.example.com?x=1"
  "https://user@meet.example.com"
  "ftp://meet.example.com"
  "meet.example.com"
  "https://"
  "http://127.0.0.2:8765"
  "https://meet..example.com"
  "https://meet.example.com:0"
  "https://meet.example.com:70000"
  "https://my_host.example.org")

set(failures 0)
foreach(row IN LISTS accepted)
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 url)
  list(GET parts 1 want)
  execute_process(COMMAND ${CMAKE_COMMAND} -DURL=${url} -P ${CMAKE_CURRENT_LIST_DIR}/service_url_check_one.cmake
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "IDENTIFIER=${want}\n")
    message(SEND_ERROR "${url}: expected identifier ${want}, got rc=${rc} ${out}${err}")
    math(EXPR failures "${failures}+1")
  endif()
endforeach()
foreach(url IN LISTS rejected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DURL=${url} -P ${CMAKE_CURRENT_LIST_DIR}/service_url_check_one.cmake
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT err MATCHES "TOVRELUNKA_SERVICE_BASE_URL")
    message(SEND_ERROR "${url}: expected a configure error, got rc=${rc} ${out}${err}")
    math(EXPR failures "${failures}+1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} service origin case(s) failed")
endif()
