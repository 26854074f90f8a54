# Installs the program, the libraries with their public headers, and one CMake package per
# library, so that consumers write find_package(tarnwick_scenery_bake CONFIG) and link
# tarnwick::scenery_bake (likewise tarnwick_common / tarnwick::common and
# tarnwick_runner / tarnwick::runner, with tarnwick::runner_main for programs of declared checks).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(tarnwick_common PROPERTIES EXPORT_NAME common)
set_target_properties(tarnwick_scenery_bake PROPERTIES EXPORT_NAME scenery_bake)
set_target_properties(runner PROPERTIES EXPORT_NAME runner)
set_target_properties(runner_main PROPERTIES EXPORT_NAME runner_main)

# Everything `cmake --install` copies out of the build, so that building this target alone (as
# `make run` does) leaves a build that installs. Every installed target is added below.
add_custom_target(installable)

install(TARGETS diag_fellmoor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
add_dependencies(installable diag_fellmoor)
install(FILES ${PROJECT_SOURCE_DIR}/diag_fellmoor/diag_fellmoor.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

function(tarnwick_install_package package target include_dir)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "VERSION" "EXTRA_TARGETS;EXTRA_FILES")
  if(NOT arg_VERSION)
    set(arg_VERSION ${PROJECT_VERSION})
  endif()
  install(TARGETS ${target} ${arg_EXTRA_TARGETS} EXPORT ${package}_targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  add_dependencies(installable ${target} ${arg_EXTRA_TARGETS})
  install(DIRECTORY ${include_dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  set(dest ${CMAKE_INSTALL_LIBDIR}/cmake/${package})
  install(EXPORT ${package}_targets NAMESPACE tarnwick:: DESTINATION ${dest}
    FILE ${package}-targets.cmake)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/config/${package}-config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${package}-config.cmake INSTALL_DESTINATION ${dest})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${package}-config-version.cmake
    VERSION ${arg_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${package}-config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/${package}-config-version.cmake ${arg_EXTRA_FILES}
    DESTINATION ${dest})
endfunction()

# The pthread_create that dynamic programs of checks link, and what a static link finds in its
# place, where the runner's link interface looks for them (runner/platform/linux_gnu/), for a
# platform that has one.
if(TARGET runner_thread_interposer)
  install(TARGETS runner_thread_interposer
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}/tarnwick_runner)
  add_dependencies(installable runner_thread_interposer)
  install(FILES ${PROJECT_BINARY_DIR}/runner/threads/libtarnwick_runner_threads.so
    ${PROJECT_BINARY_DIR}/runner/threads/libtarnwick_runner_threads.a
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/tarnwick_runner)
endif()

tarnwick_install_package(tarnwick_common tarnwick_common
  ${PROJECT_SOURCE_DIR}/crates/tarnwick-common/include)
tarnwick_install_package(tarnwick_scenery_bake tarnwick_scenery_bake
  ${PROJECT_SOURCE_DIR}/crates/tarnwick-scenery-bake/include)
# The runner's release is the one its header names (tarnwick/runner/version.hpp).
file(STRINGS ${PROJECT_SOURCE_DIR}/runner/include/tarnwick/runner/version.hpp runner_version_parts
  REGEX "^#define TARNWICK_RUNNER_VERSION_(MAJOR|MINOR|PATCH) ")
string(REGEX REPLACE "#define TARNWICK_RUNNER_VERSION_[A-Z]+ ([0-9]+)" "\\1" runner_version_parts
  "${runner_version_parts}")
string(JOIN "." TARNWICK_RUNNER_VERSION ${runner_version_parts})
tarnwick_install_package(tarnwick_runner runner ${PROJECT_SOURCE_DIR}/runner/include
  VERSION ${TARNWICK_RUNNER_VERSION}
  EXTRA_TARGETS runner_main
  EXTRA_FILES ${PROJECT_SOURCE_DIR}/cmake/TarnwickDiscoverChecks.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TarnwickLibbacktrace.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TarnwickDiscoverChecksScript.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TarnwickRunnerSettings.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TarnwickToolchain.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TarnwickRoutingProbe.cpp)

# The GoogleMock component, where it was built: its own export, which the package loads only for
# find_package(tarnwick_runner CONFIG COMPONENTS gmock), after finding GoogleMock.
if(TARGET runner_gmock)
  set_target_properties(runner_gmock PROPERTIES EXPORT_NAME runner_gmock)
  install(TARGETS runner_gmock EXPORT tarnwick_runner_gmock_targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  add_dependencies(installable runner_gmock)
  install(EXPORT tarnwick_runner_gmock_targets NAMESPACE tarnwick::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarnwick_runner
    FILE tarnwick_runner_gmock-targets.cmake)
endif()

# The archives a program of checks links carry no debug information: built with it, they gave
# every adopter's -O2 program without -g some 1.8 MB of the runner's own (and doubled the link's
# CPU time against doctest's). Their copies with it go to lib/tarnwick_runner/debug, which a
# program links instead when configured with TARNWICK_RUNNER_DEBUG=ON, to step into the runner
# in a debugger (tarnwick_runner-config.cmake).
set(runner_debug_dir ${CMAKE_INSTALL_LIBDIR}/tarnwick_runner/debug)
install(FILES $<TARGET_FILE:runner> $<TARGET_FILE:runner_main> DESTINATION ${runner_debug_dir})
set(stripped_archives ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:runner>
  ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:runner_main>)
if(TARGET runner_thread_interposer)
  install(FILES $<TARGET_FILE:runner_thread_interposer>
    ${PROJECT_BINARY_DIR}/runner/threads/libtarnwick_runner_threads.so
    DESTINATION ${runner_debug_dir})
  list(APPEND stripped_archives
    ${CMAKE_INSTALL_LIBDIR}/tarnwick_runner/$<TARGET_FILE_NAME:runner_thread_interposer>)
endif()
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "objcopy not found: the installed runner archives cannot be made without "
    "debug information (set CMAKE_OBJCOPY)")
endif()
foreach(archive ${stripped_archives})
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-debug
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${archive}\" COMMAND_ERROR_IS_FATAL ANY)")
endforeach()
