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
# (the user's programs must find their libraries beside them). The wrapper also holds a test
# program to its output: a run that ends without GoogleTest's summary line failed, whatever its exit
# code says (a Wine process killed while it waits exits with nothing written at all).
set(TRIQ_TEST_EMULATOR "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
    string(REPLACE "/" "\\" bin_dir_windows "Z:${TRIQ_BIN_DIR}")
    set(test_emulator ${CMAKE_BINARY_DIR}/tests/wine-run-tests.sh)
    file(CONFIGURE OUTPUT ${test_emulator} @ONLY CONTENT [[#!/bin/sh
WINEPATH="@bin_dir_windows@${WINEPATH:+;$WINEPATH}"
export WINEPATH
# Outside a test (the build lists each program's cases) the build's own prefix.
: "${WINEPREFIX:=@CMAKE_BINARY_DIR@/wineprefix}"
export WINEPREFIX
# Both streams go to files: a background process of Wine that the program starts inherits them, and
# would hold a pipe open for as long as it runs.
output=$(mktemp) || exit 1
errors=$(mktemp) || exit 1
trap 'rm -f "$output" "$errors"' EXIT
"@CMAKE_CROSSCOMPILING_EMULATOR@" "$@" >"$output" 2>"$errors"
code=$?
cat "$output"
cat "$errors" >&2
case " $* " in
*" --gtest_list_tests "*) expected='^[A-Za-z_]' ;;
*) expected='^\[  (PASSED  |SKIPPED )\] ' ;;
esac
if [ $code -eq 0 ] && ! grep -Eq "$expected" "$output"; then
    echo "wine-run-tests.sh: the program ended with exit 0 but without the output of a finished run" \
        "($(wc -c <"$output") bytes on standard output)" >&2
    exit 1
fi
exit $code
]])
    file(CHMOD ${test_emulator} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(TRIQ_TEST_EMULATOR ${test_emulator})
endif()

# Wine prefixes of the build. Each is a CTest fixture: its set-up starts a persistent Wine server
# and the prefix's services for the whole run, its clean-up stops them, and every test of the
# prefix requires it. Tests name their prefix through WINEPREFIX in their ENVIRONMENT; a test of
# the Windows build without one runs in the build's own prefix.
set(TRIQ_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)

# triq_add_wine_prefix(<name> <folder> [DISPLAY [DPI <dpi>]]): the fixture wine-<name> for the
# prefix <folder>; DISPLAY gives its programs a virtual X display of their own, whose name the file
# <folder>.display holds for the tests ("none" without Xvfb), at <dpi> (Wine's LogPixels; 96 when
# not given).
function(triq_add_wine_prefix name folder)
    cmake_parse_arguments(ARG "DISPLAY" "DPI" "" ${ARGN})
    if(NOT ARG_DPI)
        set(ARG_DPI 96)
    endif()
    set(display_file "")
    if(ARG_DISPLAY)
        set(display_file ${folder}.display)
    endif()
    set(script ${PROJECT_SOURCE_DIR}/cmake/wine-prefix.sh)
    add_test(NAME wine.${name}.start COMMAND ${script} start ${folder} ${display_file})
    add_test(NAME wine.${name}.stop COMMAND ${script} stop ${folder} ${display_file})
    set_tests_properties(wine.${name}.start PROPERTIES FIXTURES_SETUP wine-${name} TIMEOUT 300
        PASS_REGULAR_EXPRESSION "running" ENVIRONMENT TRIQ_DPI=${ARG_DPI})
    set_tests_properties(wine.${name}.stop PROPERTIES FIXTURES_CLEANUP wine-${name} TIMEOUT 120
        PASS_REGULAR_EXPRESSION "stopped")
    set_property(GLOBAL APPEND PROPERTY TRIQ_WINE_PREFIXES "${folder}=wine-${name}")
endfunction()

# The fixture that a test in `prefix` requires.
function(triq_wine_fixture_of prefix out)
    get_property(prefixes GLOBAL PROPERTY TRIQ_WINE_PREFIXES)
    foreach(entry IN LISTS prefixes)
        string(FIND "${entry}" "=" at REVERSE)
        string(SUBSTRING "${entry}" 0 ${at} folder)
        math(EXPR at "${at} + 1")
        string(SUBSTRING "${entry}" ${at} -1 fixture)
        if(folder STREQUAL prefix)
            set(${out} ${fixture} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "no fixture for the Wine prefix ${prefix} (triq_add_wine_prefix)")
endfunction()

# Labels by the kind of test: unit (one program or file checked alone), host (addon-host and the
# other programs run as a user runs them), e2e (the whole exchange, and the kit), fuzz; every test
# of the Windows build also has the label windows.
function(triq_test_labels name out)
    if(name MATCHES "^host\\." OR name MATCHES "^programs\\.")
        set(labels host)
    elseif(name MATCHES "^e2e\\." OR name MATCHES "^package\\.")
        set(labels e2e)
    elseif(name MATCHES "^fuzz\\.")
        set(labels fuzz)
    elseif(name MATCHES "^wine\\.")
        set(labels)
    else()
        set(labels unit)
    endif()
    if(WIN32)
        list(APPEND labels windows)
    endif()
    set(${out} "${labels}" PARENT_SCOPE)
endfunction()

# Gives every test of the current directory its labels and, on Windows, its prefix and that prefix's
# fixture. Each folder of tests calls it once, before its first test.
function(triq_test_directory)
    set_property(DIRECTORY PROPERTY TRIQ_TEST_DIRECTORY ON)
    cmake_language(DEFER CALL _triq_finish_test_directory)
endfunction()

function(_triq_finish_test_directory)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        triq_test_labels(${test} labels)
        set_property(TEST ${test} APPEND PROPERTY LABELS ${labels})
        if(NOT WIN32 OR test MATCHES "^wine\\.")
            continue()
        endif()
        get_test_property(${test} ENVIRONMENT environment)
        set(prefix "")
        foreach(entry IN LISTS environment)
            if(entry MATCHES "^WINEPREFIX=(.*)$")
                set(prefix ${CMAKE_MATCH_1})
            endif()
        endforeach()
        if(prefix STREQUAL "")
            set(prefix ${TRIQ_WINE_PREFIX})
            set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "WINEPREFIX=${prefix}")
        endif()
        triq_wine_fixture_of(${prefix} fixture)
        set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED ${fixture})
    endforeach()
endfunction()

# triq_add_gtest(NAME SOURCES source... LIBS lib... [RESOURCE_LOCK name]): a unit test binary whose
# cases CTest lists one by one, named without their parameters' values (a parameterised case is
# Suite.Case/N, or the name its generator gives). Cases that share a resource (such as the Wine
# prefix's registry) take its lock, so that they do not run at the same time. Under Wine the cases
# are listed when the program is built, so that listing them (ctest -N) starts no Wine.
function(triq_add_gtest name)
    cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    set(discovery PRE_TEST)
    if(TRIQ_TEST_EMULATOR)
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${TRIQ_TEST_EMULATOR})
        set(discovery POST_BUILD)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE ${discovery} NO_PRETTY_VALUES
        NO_PRETTY_TYPES TEST_LIST ${name}_TESTS)
    # The discovered cases exist only when CTest reads the folder's test file: their properties are
    # set from there, after the discovery's own file.
    triq_test_labels(${name}. labels)
    set(properties "LABELS [==[${labels}]==]")
    if(ARG_RESOURCE_LOCK)
        string(APPEND properties " RESOURCE_LOCK ${ARG_RESOURCE_LOCK}")
    endif()
    if(WIN32)
        triq_wine_fixture_of(${TRIQ_WINE_PREFIX} fixture)
        string(APPEND properties " ENVIRONMENT [==[WINEPREFIX=${TRIQ_WINE_PREFIX}]==] FIXTURES_REQUIRED ${fixture}")
    endif()
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${include_file} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${properties})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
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
