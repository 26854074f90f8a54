# What the README and the adopter's guide say about the unstable gate holds for the program:
# every command of the README's usage section runs, one of them with the gate open; and the
# guide's list of unstable options names every option the program refuses while the gate is
# closed.
#
# Variables: PROGRAM (a program whose gate is closed), README, GUIDE, WORK_DIR.

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# The README's usage block, each line run with the program in place of build/bin/diag_fellmoor.
file(READ "${README}" readme)
string(FIND "${readme}" "## Using the program\n" at)
string(SUBSTRING "${readme}" ${at} -1 usage)
string(REGEX MATCH "```sh\n([^`]*)```" block "${usage}")
string(REGEX MATCHALL "[^\n]+" commands "${CMAKE_MATCH_1}")
set(gate_shown FALSE)
foreach(command IN LISTS commands)
  string(REPLACE "build/bin/diag_fellmoor" "${PROGRAM}" command "${command}")
  execute_process(COMMAND sh -c "${command}" WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the README's `${command}` ended with ${status}:\n${out}\n${err}")
  endif()
  if(command MATCHES "ALLOW_UNSTABLE=1 .* -Z unstable-options ")
    set(gate_shown TRUE)
  endif()
endforeach()
if(NOT gate_shown)
  message(FATAL_ERROR "the README's usage does not show -Z unstable-options with ALLOW_UNSTABLE")
endif()

# The options the program refuses with the gate closed, each tried alone; an option that takes
# a value is given each value the help text names, or "1".
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help)
string(REGEX MATCHALL "\n +(-[^ ], )?--[a-z-]+( [^ \n]+)?" rows "${help}")
set(gated "")
foreach(row IN LISTS rows)
  string(REGEX MATCH "--([a-z-]+)( ([^ \n]+))?" _ "${row}")
  set(option "--${CMAKE_MATCH_1}")
  set(hint "${CMAKE_MATCH_3}")
  set(tries "${option}")
  if(hint MATCHES "\\|")
    string(REPLACE "|" ";" values "${hint}")
    set(tries "")
    foreach(value IN LISTS values)
      list(APPEND tries "${option} ${value}")
    endforeach()
  elseif(NOT hint STREQUAL "")
    set(tries "${option} 1")
  endif()
  foreach(try IN LISTS tries)
    separate_arguments(words UNIX_COMMAND "${try}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=ALLOW_UNSTABLE "${PROGRAM}" ${words}
      WORKING_DIRECTORY "${WORK_DIR}" OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
    if(err MATCHES "only accepted on the nightly compiler")
      # The guide names an option with its value only where the value is what is gated.
      string(REGEX REPLACE " 1$" "" name "${try}")
      list(APPEND gated "${name}")
    endif()
  endforeach()
endforeach()
list(LENGTH gated count)
if(count LESS 3)
  message(FATAL_ERROR "only [${gated}] are refused with the gate closed:\n${help}")
endif()

# The guide's list: the paragraph on the formats and their gate names each one.
file(READ "${GUIDE}" guide)
string(FIND "${guide}" "**Formats and their gate.**" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the guide has no paragraph on the formats and their gate")
endif()
string(SUBSTRING "${guide}" ${at} -1 paragraph)
string(FIND "${paragraph}" "\n\n" end)
string(SUBSTRING "${paragraph}" 0 ${end} paragraph)
foreach(option IN LISTS gated)
  string(FIND "${paragraph}" "`${option}`" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the guide's list of unstable options lacks `${option}`:\n${paragraph}")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
