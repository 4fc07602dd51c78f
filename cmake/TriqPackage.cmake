# What ships, and the package of it: the add-on TriqAddOn.apx with the substitute host kit
# (addon-host, the stand-ins of the host's libraries, the SAF add-on stand-in, the TRIQ Engineer
# stand-in and the kit's README), all in one folder, since the loader finds the host's libraries
# beside the host program and beside the modules. `--target package` makes
# TriqAddOn-<version>-<platform>.zip on Windows and .tar.gz on Linux.
include_guard(GLOBAL)

set(TRIQ_KIT_TARGETS addon-host TriqAddOn SafAddOn TriqEngineer GSRoot InputOutput GSUtils GSXMLUtils RS DG UD)
if(NOT WIN32)
    list(APPEND TRIQ_KIT_TARGETS WinApi)
endif()
# The import libraries of the Windows DLLs are for linking, not for running: not in the kit.
install(TARGETS ${TRIQ_KIT_TARGETS}
    RUNTIME DESTINATION .
    LIBRARY DESTINATION .
    ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/Kit/README.md DESTINATION .)

# The Windows programs link MinGW's runtime statically (see the top-level CMakeLists.txt), so the
# kit needs no runtime DLLs of the compiler; the package test checks every import.
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME windows-x64)
else()
    set(CPACK_GENERATOR TGZ)
    set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_NAME TriqAddOn)
set(CPACK_PACKAGE_VENDOR "TRIQ Engineer add-on")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TRIQ Engineer add-on with the substitute host kit")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(TRIQ_PACKAGE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_FILE_NAME ${TRIQ_PACKAGE_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The build keeps its debug information; the package does not need it.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
