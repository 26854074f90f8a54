# Fails when a unit of the runner refers to a symbol that only units it may not use define: a
# layer reaching a higher layer or a sibling, whether through a private header or a public one,
# or the interposer reaching past exec. Reads the objects the build made, listed with the units
# each unit may use in UNITS_FILE (runner/CMakeLists.txt writes it).
#
# Inputs: NM, UNITS_FILE, and CXXFILT (optional) to name the symbols found.
cmake_minimum_required(VERSION 3.25)
include(${UNITS_FILE})

# Names the runner defines in the C and C++ libraries' place, for every caller in the process:
# pthread_create (interposer/pthread_create.cpp) and the global operators new and delete
# (failure/out_of_memory.cpp). A layer that calls one asks for the library's.
set(stand_in_pattern "^(pthread_create|_Z(nw|na|dl|da)[A-Za-z0-9_]*)$")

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
