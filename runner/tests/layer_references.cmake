# Fails when a unit of the runner refers to a symbol that only units it may not use define: a
# layer reaching a higher layer or a sibling, whether through a private header or a public one,
# or a layer reaching into the platform unit past its hooks (platform/platform.hpp), the one way
# in. Reads the objects the build made, listed with the units each unit may use in UNITS_FILE
# (runner/CMakeLists.txt writes it).
#
# Inputs: NM, UNITS_FILE, and CXXFILT (optional) to name the symbols found.
cmake_minimum_required(VERSION 3.25)
include(${UNITS_FILE})

# Names the runner defines in the C and C++ libraries' place, for every caller in the process:
# pthread_create and the global operators new and delete (the platform's). A layer that calls
# one asks for the library's.
set(stand_in_pattern "^(pthread_create|_Z(nw|na|dl|da)[A-Za-z0-9_]*)$")

# The hooks: the functions the header declares in tarnwick::runner::platform, whose symbols start
# with that namespace and the function's name (and its ABI tags), whatever their parameters.
file(READ ${PLATFORM_HOOKS_HEADER} hooks_text)
string(REGEX MATCHALL "\n[^/\n][^\n(]*[ *&]([a-z_][a-z0-9_]*)[(]" hook_declarations "${hooks_text}")
set(hook_names)
foreach(declaration ${hook_declarations})
  string(REGEX REPLACE ".*[ *&]([a-z_][a-z0-9_]*)[(]$" "\\1" name "${declaration}")
  list(APPEND hook_names ${name})
endforeach()
list(REMOVE_DUPLICATES hook_names)
if(NOT hook_names)
  message(FATAL_ERROR "no hooks found in ${PLATFORM_HOOKS_HEADER}")
endif()
set(hook_alternatives)
foreach(name ${hook_names})
  string(LENGTH ${name} length)
  list(APPEND hook_alternatives "${length}${name}")
endforeach()
list(JOIN hook_alternatives "|" hook_alternatives)
set(hook_pattern "^_ZN8tarnwick6runner8platform(${hook_alternatives})(B[0-9]+[a-z0-9_]+)*E")

foreach(unit ${UNITS})
  if(NOT OBJECTS_${unit})
    message(FATAL_ERROR "no objects listed for ${unit}")
  endif()
  foreach(object ${OBJECTS_${unit}})
    if(NOT EXISTS ${object})
      message(FATAL_ERROR "${object} of ${unit} is not built")
    endif()
  endforeach()
  # One line per external symbol: "object: name type [value size]".
  execute_process(COMMAND ${NM} -A -P -g ${OBJECTS_${unit}}
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} could not read the objects of ${unit}: ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(defined_count 0)
  set(refs_${unit})
  foreach(line ${lines})
    if(NOT line MATCHES "^(.+): ([^ ]+) ([A-Za-z])( |$)")
      continue()
    endif()
    set(object ${CMAKE_MATCH_1})
    set(symbol ${CMAKE_MATCH_2})
    # U is undefined; lower-case w and v are weak references, which also name what they use.
    if(CMAKE_MATCH_3 MATCHES "^[Uwv]$")
      list(APPEND refs_${unit} ${symbol})
      list(APPEND "from_${unit}_${symbol}" ${object})
    else()
      list(APPEND "owners_${symbol}" ${unit})
      math(EXPR defined_count "${defined_count} + 1")
    endif()
  endforeach()
  if(defined_count EQUAL 0)
    message(FATAL_ERROR "${NM} found nothing that ${unit} defines")
  endif()
  list(REMOVE_DUPLICATES refs_${unit})
endforeach()

set(faults)
foreach(unit ${UNITS})
  foreach(symbol ${refs_${unit}})
    set(owners ${owners_${symbol}})
    if(NOT owners OR symbol MATCHES "${stand_in_pattern}" OR unit IN_LIST owners)
      continue()
    endif()
    # Every unit may call the platform's hooks.
    if(owners STREQUAL "platform" AND symbol MATCHES "${hook_pattern}")
      continue()
    endif()
    # A definition in a unit this one may use is the one it gets (an inline function or a
    # template, which every unit that uses it defines).
    set(allowed FALSE)
    foreach(owner ${owners})
      if(owner IN_LIST USES_${unit})
        set(allowed TRUE)
      endif()
    endforeach()
    if(allowed)
      continue()
    endif()
    set(name ${symbol})
    if(CXXFILT)
      execute_process(COMMAND ${CXXFILT} ${symbol} OUTPUT_VARIABLE name
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    list(REMOVE_DUPLICATES owners)
    list(JOIN owners ", " owner_names)
    list(JOIN "from_${unit}_${symbol}" ", " objects)
    string(APPEND faults "\n  ${unit} refers to ${name} (${symbol}), defined in ${owner_names},"
      " which ${unit} may not use; from ${objects}")
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "A layer of the runner refers to a layer it may not use:${faults}")
endif()
list(LENGTH UNITS unit_count)
message(STATUS "${unit_count} units of the runner refer only to the units they may use")
