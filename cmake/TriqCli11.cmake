# CLI11, the command-line library of every program (libcli11-dev, header-only). Any target links
# TriqCommandLine: CLI11 and the project's helpers on it (Common/include/Triq/CommandLine.hpp).
include_guard(GLOBAL)

if(NOT CMAKE_CROSSCOMPILING)
    find_package(CLI11 CONFIG REQUIRED)
    set(triq_cli11 CLI11::CLI11)
else()
    # The build machine's headers serve the cross build too; but their folder (/usr/include) also
    # holds the build machine's C library, so the cross compiler sees only a copy of CLI11's own.
    find_path(TRIQ_CLI11_INCLUDE_DIR CLI/CLI.hpp NO_CMAKE_FIND_ROOT_PATH
        DOC "Folder that holds CLI/CLI.hpp (libcli11-dev)")
    if(NOT TRIQ_CLI11_INCLUDE_DIR)
        message(FATAL_ERROR "CLI11 not found (install libcli11-dev or set TRIQ_CLI11_INCLUDE_DIR)")
    endif()
    set(triq_cli11_copy ${CMAKE_BINARY_DIR}/cli11/include)
    file(COPY ${TRIQ_CLI11_INCLUDE_DIR}/CLI DESTINATION ${triq_cli11_copy})
    add_library(TriqCli11 INTERFACE)
    target_include_directories(TriqCli11 SYSTEM INTERFACE ${triq_cli11_copy})
    set(triq_cli11 TriqCli11)
endif()

add_library(TriqCommandLine INTERFACE)
target_include_directories(TriqCommandLine INTERFACE ${PROJECT_SOURCE_DIR}/Common/include)
target_link_libraries(TriqCommandLine INTERFACE ${triq_cli11})
