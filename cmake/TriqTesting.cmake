# GoogleTest: the machine's package on Linux; on Windows built from the source tree that the
# Debian package installs, with the cross toolchain.
enable_testing()
if(WIN32)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Test programs run from their own folder; under Wine the loader finds the host's libraries in the
# user's program folder through WINEPATH, which a wrapper of the emulator sets for test programs only
# (the user's programs must find their libraries beside them).
set(TRIQ_TEST_EMULATOR "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
    string(REPLACE "/" "\\" bin_dir_windows "Z:${TRIQ_BIN_DIR}")
    set(test_emulator ${CMAKE_BINARY_DIR}/tests/wine-run-tests.sh)
    file(CONFIGURE OUTPUT ${test_emulator} @ONLY CONTENT [[#!/bin/sh
WINEPATH="@bin_dir_windows@${WINEPATH:+;$WINEPATH}"
export WINEPATH
exec "@CMAKE_CROSSCOMPILING_EMULATOR@" "$@"
]])
    file(CHMOD ${test_emulator} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(TRIQ_TEST_EMULATOR ${test_emulator})
endif()

# triq_add_gtest(NAME SOURCES source... LIBS lib... [RESOURCE_LOCK name]): a unit test binary whose
# cases CTest lists one by one. Cases that share a resource (such as the Wine prefix's registry) take
# its lock, so that they do not run at the same time.
function(triq_add_gtest name)
    cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    if(TRIQ_TEST_EMULATOR)
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${TRIQ_TEST_EMULATOR})
    endif()
    set(properties)
    if(ARG_RESOURCE_LOCK)
        set(properties PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST ${properties})
endfunction()

# triq_check_exports(<module target> <symbol>...): a test <target>.exports that the module exports
# exactly these symbols and nothing else, and on Windows that its export directory carries the
# module's file name (the host finds a module by its exports).
function(triq_check_exports target)
    if(WIN32)
        set(format pe)
    else()
        set(format elf)
    endif()
    add_test(NAME ${target}.exports
        COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/resources/check_exports.py --format ${format}
            --nm ${CMAKE_NM} --module-name $<TARGET_FILE_NAME:${target}> $<TARGET_FILE:${target}> ${ARGN})
    set_tests_properties(${target}.exports PROPERTIES ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
endfunction()
