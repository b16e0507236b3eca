# Validates the configured service origin and derives the application
# identifier from its host.
#
# Accepted: "https://HOST[:PORT]" or "http://LOOPBACK[:PORT]" where LOOPBACK is
# 127.0.0.1, [::1] or localhost. No path, query, fragment, credentials or
# trailing slash: every service address is this origin followed by a path.
#
# Identifier rule: a reverse-domain name of three labels.
#   - A domain name: its labels reversed, keeping the first three
#     (meet.example.com -> com.example.meet, a.b.example.com -> com.example.b);
#     a name with fewer than three labels is padded with "desktop"
#     (example.com -> com.example.desktop, intranet -> intranet.desktop.desktop).
#   - A loopback host (127.0.0.1, [::1], localhost): "local.tovrelunka.demo".
#   - Any other IP address: "ip.tovrelunka." + the address with "." and ":"
#     turned into "-" (10.0.0.5 -> ip.tovrelunka.10-0-0-5).
# Characters other than [a-z0-9-] in a label become "-".
function(tovrelunka_check_service_url url out_host out_identifier out_loopback)
  if(NOT url MATCHES "^([a-z]+)://([^/?#@]+)$")
    message(FATAL_ERROR
      "TOVRELUNKA_SERVICE_BASE_URL must be an absolute URL of the form "
      "https://host[:port] with no path, query or trailing slash; got '${url}'")
  endif()
  set(scheme "${CMAKE_MATCH_1}")
  set(authority "${CMAKE_MATCH_2}")
  if(authority MATCHES "^\\[([0-9a-fA-F:.]+)\\](:([0-9]+))?$")
    set(host "[${CMAKE_MATCH_1}]")
    set(port "${CMAKE_MATCH_3}")
  elseif(authority MATCHES "^([A-Za-z0-9.-]+)(:([0-9]+))?$")
    set(host "${CMAKE_MATCH_1}")
    set(port "${CMAKE_MATCH_3}")
  else()
    message(FATAL_ERROR "TOVRELUNKA_SERVICE_BASE_URL has an invalid host: '${url}'")
  endif()
  if(NOT "${port}" STREQUAL "" AND (port GREATER 65535 OR port EQUAL 0))
    message(FATAL_ERROR "TOVRELUNKA_SERVICE_BASE_URL has an invalid port: '${url}'")
  endif()
  string(TOLOWER "${host}" host)
  set(loopback OFF)
  if(host STREQUAL "127.0.0.1" OR host STREQUAL "[::1]" OR host STREQUAL "localhost")
    set(loopback ON)
  endif()
  if(scheme STREQUAL "https")
  elseif(scheme STREQUAL "http" AND loopback)
  else()
    message(FATAL_ERROR
      "TOVRELUNKA_SERVICE_BASE_URL must use https (http is allowed only on "
      "127.0.0.1, [::1] or localhost); got '${url}'")
  endif()
  if(host MATCHES "^\\.|\\.\\.|\\.$")
    message(FATAL_ERROR "TOVRELUNKA_SERVICE_BASE_URL has an invalid host: '${url}'")
  endif()

  if(loopback)
    set(identifier "local.tovrelunka.demo")
  elseif(host MATCHES "^[0-9.]+$" OR host MATCHES "^\\[")
    string(REGEX REPLACE "[].:[]" "-" joined "${host}")
    string(REGEX REPLACE "^-+|-+$" "" joined "${joined}")
    set(identifier "ip.tovrelunka.${joined}")
  else()
    string(REPLACE "." ";" labels "${host}")
    list(REVERSE labels)
    list(LENGTH labels count)
    while(count LESS 3)
      list(APPEND labels "desktop")
      list(LENGTH labels count)
    endwhile()
    list(SUBLIST labels 0 3 labels)
    list(JOIN labels "." identifier)
  endif()
  string(REGEX REPLACE "[^a-z0-9.-]" "-" identifier "${identifier}")
  set(${out_host} "${host}" PARENT_SCOPE)
  set(${out_identifier} "${identifier}" PARENT_SCOPE)
  set(${out_loopback} "${loopback}" PARENT_SCOPE)
endfunction()
