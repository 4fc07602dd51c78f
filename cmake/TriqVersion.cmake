# One version for every program, library and package: the project's.
#
# TriqVersion (interface library): the header TriqVersion.hpp with Triq::kVersion.
# triq_add_version_info(<target> <description>): on Windows, a VERSIONINFO resource in <target>
# (a program or a stand-in library; never the add-on, whose resources are exactly its catalogue).
include_guard(GLOBAL)

set(TRIQ_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${TRIQ_GENERATED_DIR}/TriqVersion.hpp @ONLY CONTENT [[// Generated from the project's version; do not edit.
#pragma once

namespace Triq {
inline constexpr char kVersion[] = "@PROJECT_VERSION@";
} // namespace Triq
]])
add_library(TriqVersion INTERFACE)
target_include_directories(TriqVersion INTERFACE ${TRIQ_GENERATED_DIR})

if(WIN32)
    enable_language(RC)
endif()

function(triq_add_version_info target description)
    if(NOT WIN32)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    get_target_property(suffix ${target} SUFFIX)
    if(type STREQUAL "EXECUTABLE")
        set(file_type 1) # VFT_APP
        set(default_suffix .exe)
    else()
        set(file_type 2) # VFT_DLL
        set(default_suffix .dll)
    endif()
    if(NOT suffix)
        set(suffix ${default_suffix})
    endif()
    set(file_name ${name}${suffix})
    set(major ${PROJECT_VERSION_MAJOR})
    set(minor ${PROJECT_VERSION_MINOR})
    set(patch ${PROJECT_VERSION_PATCH})
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    # 0x3F: VS_FFI_FILEFLAGSMASK; 0x40004: VOS_NT_WINDOWS32; 0x04B0: UTF-16 strings.
    file(CONFIGURE OUTPUT ${rc} @ONLY CONTENT [[1 VERSIONINFO
FILEVERSION @major@,@minor@,@patch@,0
PRODUCTVERSION @major@,@minor@,@patch@,0
FILEFLAGSMASK 0x3F
FILEFLAGS 0
FILEOS 0x40004
FILETYPE @file_type@
FILESUBTYPE 0
BEGIN
    BLOCK "StringFileInfo"
    BEGIN
        BLOCK "040904B0"
        BEGIN
            VALUE "FileDescription", "@description@"
            VALUE "FileVersion", "@PROJECT_VERSION@"
            VALUE "InternalName", "@name@"
            VALUE "OriginalFilename", "@file_name@"
            VALUE "ProductName", "TRIQ Engineer add-on and its substitute host kit"
            VALUE "ProductVersion", "@PROJECT_VERSION@"
        END
    END
    BLOCK "VarFileInfo"
    BEGIN
        VALUE "Translation", 0x409, 0x04B0
    END
END
]])
    target_sources(${target} PRIVATE ${rc})
endfunction()
