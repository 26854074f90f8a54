# Steps that the scripts building projects against a fresh install share.

function(run_step what)
  execute_process(COMMAND ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_match what pattern text)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: expected to match\n  ${pattern}\ngot:\n${text}")
  endif()
endfunction()

# Configures a project against the packages installed under `prefix` alone: no package
# registry, the prefix first. An instrumented build installs instrumented libraries, so the
# project links the same runtime (SANITIZE). Further arguments go to CMake as they are.
function(configure_against_install what source build prefix)
  set(sanitize_flags)
  if(SANITIZE)
    list(APPEND sanitize_flags "-DCMAKE_CXX_FLAGS=-fsanitize=${SANITIZE}"
         "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=${SANITIZE}")
  endif()
  run_step("configuring ${what}" "${CMAKE_COMMAND}" ${sanitize_flags}
    -S "${source}" -B "${build}" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
    "-DCMAKE_PREFIX_PATH=${prefix}"
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
    ${ARGN})
endfunction()

# Installs the current build (BUILD_DIR) under `prefix`, then configures and builds a project
# against it alone.
function(build_against_install what source build prefix)
  run_step("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
  configure_against_install("${what}" "${source}" "${build}" "${prefix}")
  run_step("building ${what}" "${CMAKE_COMMAND}" --build "${build}")
endfunction()

# Fails unless CTest's `output` reports `test` with `status` (Passed, Failed, Skipped, ...).
function(expect_ctest_status output test status)
  string(REGEX REPLACE "([][^$.*+?()|\\\\])" "\\\\\\1" test_pattern "${test}")
  if(NOT output MATCHES "Test +#[0-9]+: ${test_pattern} \\.+[* ]+${status}[ \n]")
    message(FATAL_ERROR "'${test}' is not reported ${status}:\n${output}")
  endif()
endfunction()
