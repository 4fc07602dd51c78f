# What ships, and the packages of it: the add-on TriqAddOn.apx with the substitute host kit
# (addon-host, the stand-ins of the host's libraries, the SAF add-on stand-in, the TRIQ Engineer
# stand-in and the kit's README).
#
# Linux: the layout Debian and CMake users expect (GNUInstallDirs): the programs in bin/, the
# libraries and modules together in lib/triq-addon/ (a module finds the libraries beside it, a
# program through its RUNPATH), the README in share/doc/triq-addon/. `--target package` makes
# TriqAddOn-<version>-linux-<arch>.tar.gz, holding that tree in one folder, and
# triq-addon_<version>_<arch>.deb, which installs it under /usr; `--target install/strip` installs
# it stripped.
#
# Windows: one folder with everything, since the loader finds a program's and a module's DLLs
# beside them; `--target package` makes TriqAddOn-<version>-windows-x64.zip.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(TRIQ_KIT_PROGRAMS addon-host TriqEngineer)
set(TRIQ_KIT_LIBRARIES TriqAddOn SafAddOn GSRoot InputOutput GSUtils GSXMLUtils RS DG UD)
if(NOT WIN32)
    list(APPEND TRIQ_KIT_LIBRARIES WinApi)
endif()

if(WIN32)
    # The import libraries of the Windows DLLs are for linking, not for running: not in the kit.
    install(TARGETS ${TRIQ_KIT_PROGRAMS} ${TRIQ_KIT_LIBRARIES}
        RUNTIME DESTINATION .
        LIBRARY DESTINATION .
        ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
    install(FILES ${PROJECT_SOURCE_DIR}/Kit/README.md DESTINATION .)
else()
    set(TRIQ_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/triq-addon)
    set(TRIQ_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/triq-addon)
    # The programs find the libraries from where they are installed, wherever the tree is unpacked.
    file(RELATIVE_PATH modules_from_programs /${CMAKE_INSTALL_BINDIR} /${TRIQ_INSTALL_MODULEDIR})
    set_target_properties(${TRIQ_KIT_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/${modules_from_programs}")
    # addon-host looks there for the SAF add-on too, when none is beside it (the build's folder).
    target_compile_definitions(addon-host PRIVATE TRIQ_MODULES_FROM_PROGRAMS="${modules_from_programs}")
    install(TARGETS ${TRIQ_KIT_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(TARGETS ${TRIQ_KIT_LIBRARIES}
        LIBRARY DESTINATION ${TRIQ_INSTALL_MODULEDIR}
        ARCHIVE DESTINATION ${TRIQ_INSTALL_MODULEDIR} EXCLUDE_FROM_ALL)
    install(FILES ${PROJECT_SOURCE_DIR}/Kit/README.md DESTINATION ${TRIQ_INSTALL_DOCDIR})
endif()

# The Windows programs link MinGW's runtime statically (see the top-level CMakeLists.txt), so the
# kit needs no runtime DLLs of the compiler; the package test checks every import.
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME windows-x64)
else()
    set(CPACK_GENERATOR TGZ DEB)
    set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
    set(CPACK_DEBIAN_PACKAGE_NAME triq-addon)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TRIQ Engineer add-on developers <triq-addon@localhost>")
    set(CPACK_DEBIAN_PACKAGE_SECTION devel)
    string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "TRIQ Engineer add-on with the substitute host kit\n"
        "The add-on module TriqAddOn.apx, the substitute host addon-host that loads and validates it,\n"
        "stand-ins of the host's libraries, of its SAF add-on and of TRIQ Engineer.")
    # The system libraries the files need, as dpkg-shlibdeps finds them; the kit's own are inside.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${TRIQ_BIN_DIR})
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
