# What ships, and the packages of it: the add-on TriqAddOn.apx with the substitute host kit
# (addon-host, the stand-ins of the host's libraries, the SAF add-on stand-in, the TRIQ Engineer
# stand-in and the kit's README).
#
# Linux: the GNUInstallDirs layout. Programs in bin/; the two .apx modules and the stand-in libraries
# in lib/triq-addon/ (the libraries are the kit's private ones: their plain names, libDG.so and the
# like, do not belong in the system's library folder); the README in share/doc/triq-addon/.
# RUNPATHs are relative to $ORIGIN, so that the tree runs wherever it is installed or unpacked. `--target package` makes
# TriqAddOn-<version>-linux-<arch>.tar.gz (that tree in one folder) and triq-addon_<version>_<arch>.deb
# (that tree under /usr).
# Windows: one folder, as Windows users expect of a kit, since the loader finds DLLs beside the
# program; `cmake --install` puts it in the prefix as TriqAddOn-<version>-windows-x64/ (never loose
# in the prefix, which for this cross build is /usr/local), and `--target package` makes
# TriqAddOn-<version>-windows-x64.zip holding that folder.
include_guard(GLOBAL)

set(TRIQ_DEBIAN_PACKAGE_NAME triq-addon)
# Debian keeps a package's documents in share/doc/<package>, whatever the project calls itself.
set(CMAKE_INSTALL_DOCDIR "share/doc/${TRIQ_DEBIAN_PACKAGE_NAME}" CACHE PATH "Documentation (DATAROOTDIR/doc/triq-addon)")
include(GNUInstallDirs)

set(TRIQ_KIT_PROGRAMS addon-host TriqEngineer)
set(TRIQ_KIT_MODULES TriqAddOn SafAddOn)
set(TRIQ_KIT_LIBRARIES GSRoot InputOutput GSUtils GSXMLUtils RS DG UD)
if(NOT WIN32)
    list(APPEND TRIQ_KIT_LIBRARIES WinApi)
endif()
set(TRIQ_KIT_TARGETS ${TRIQ_KIT_PROGRAMS} ${TRIQ_KIT_MODULES} ${TRIQ_KIT_LIBRARIES})

if(WIN32)
    set(CPACK_SYSTEM_NAME windows-x64)
else()
    set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(TRIQ_PACKAGE_NAME TriqAddOn-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})

# TRIQ_INSTALL_*DIR are the places within the kit's tree; the tree itself is the prefix on Linux,
# and its own folder in the prefix on Windows.
if(WIN32)
    set(triq_install_root ${TRIQ_PACKAGE_NAME}/)
    set(TRIQ_INSTALL_PROGRAMDIR .)
    set(TRIQ_INSTALL_LIBRARYDIR .)
    set(TRIQ_INSTALL_MODULEDIR .)
    set(TRIQ_INSTALL_DOCDIR .)
else()
    set(TRIQ_INSTALL_PROGRAMDIR ${CMAKE_INSTALL_BINDIR})
    set(TRIQ_INSTALL_LIBRARYDIR ${CMAKE_INSTALL_LIBDIR}/triq-addon)
    set(TRIQ_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/triq-addon)
    set(TRIQ_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
    set(triq_install_root "")
endif()

# The host looks for the SAF add-on beside itself (the build tree, the Windows kit) and then in the
# installed module folder, named relative to the program folder so that the tree stays relocatable.
file(RELATIVE_PATH triq_modules_from_programs /triq-root/${TRIQ_INSTALL_PROGRAMDIR} /triq-root/${TRIQ_INSTALL_MODULEDIR})
if(triq_modules_from_programs STREQUAL "")
    set(triq_modules_from_programs .)
endif()
target_compile_definitions(addon-host PRIVATE TRIQ_MODULES_FROM_PROGRAMS="${triq_modules_from_programs}")

if(NOT WIN32)
    # Each installed file finds the stand-in libraries from where it lies; the build tree keeps
    # everything in one folder and its $ORIGIN.
    function(triq_set_install_runpath from_dir)
        file(RELATIVE_PATH to_libraries /triq-root/${from_dir} /triq-root/${TRIQ_INSTALL_LIBRARYDIR})
        if(to_libraries STREQUAL "")
            set(runpath "$ORIGIN")
        else()
            set(runpath "$ORIGIN/${to_libraries}")
        endif()
        set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "${runpath}")
    endfunction()
    triq_set_install_runpath(${TRIQ_INSTALL_PROGRAMDIR} ${TRIQ_KIT_PROGRAMS})
    triq_set_install_runpath(${TRIQ_INSTALL_MODULEDIR} ${TRIQ_KIT_MODULES})
    triq_set_install_runpath(${TRIQ_INSTALL_LIBRARYDIR} ${TRIQ_KIT_LIBRARIES})
endif()

# The import libraries of the Windows DLLs are for linking, not for running: not in the kit.
install(TARGETS ${TRIQ_KIT_PROGRAMS} RUNTIME DESTINATION ${triq_install_root}${TRIQ_INSTALL_PROGRAMDIR})
install(TARGETS ${TRIQ_KIT_MODULES} LIBRARY DESTINATION ${triq_install_root}${TRIQ_INSTALL_MODULEDIR})
install(TARGETS ${TRIQ_KIT_LIBRARIES}
    RUNTIME DESTINATION ${triq_install_root}${TRIQ_INSTALL_PROGRAMDIR}
    LIBRARY DESTINATION ${triq_install_root}${TRIQ_INSTALL_LIBRARYDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} EXCLUDE_FROM_ALL)
# The README names the packages' files, so it carries the project's version.
configure_file(${PROJECT_SOURCE_DIR}/Kit/README.md ${CMAKE_BINARY_DIR}/generated/Kit/README.md @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/generated/Kit/README.md DESTINATION ${triq_install_root}${TRIQ_INSTALL_DOCDIR})

# The Windows programs link MinGW's runtime statically (see the top-level CMakeLists.txt), so the
# kit needs no runtime DLLs of the compiler; the package test checks every import.
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    # The install tree holds the kit's folder already.
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
    set(CPACK_GENERATOR TGZ DEB)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
set(CPACK_PACKAGE_NAME TriqAddOn)
set(CPACK_PACKAGE_VENDOR "TRIQ Engineer add-on")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TRIQ Engineer add-on with the substitute host kit")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${TRIQ_PACKAGE_NAME})
# The build keeps its debug information; the package does not need it.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_VERBATIM_VARIABLES ON)

# The Debian package installs the same tree under /usr.
set(TRIQ_PACKAGE_MAINTAINER "TRIQ add-on maintainers <triq-addon@example.invalid>"
    CACHE STRING "The Debian package's maintainer (name <address>)")
set(CPACK_DEBIAN_PACKAGE_NAME ${TRIQ_DEBIAN_PACKAGE_NAME})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TRIQ_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION "The add-on module TriqAddOn.apx, which exports the building model as \
an SAF workbook and opens it in TRIQ Engineer, with a substitute host that loads and validates add-on \
modules, stand-ins of the host's libraries, a stand-in SAF add-on and a stand-in TRIQ Engineer.")
# dpkg-shlibdeps names the system libraries the files need; the kit's own libraries are in the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
