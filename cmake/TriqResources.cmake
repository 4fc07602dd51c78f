# triq_add_resources(<target> <source>...)
#
# Compiles resource sources (Tools/README.md) with triq-rc at build time and puts the resource
# tree into <target>: on Windows as PE resources (a generated .rc that windres turns into an
# object file), on Linux in the ELF section .gsresources (a generated C++ file that includes the
# tree with .incbin). Files that the sources name (icons, manifests, data) are tracked through a
# dependency file, so changing any of them rebuilds the tree. One call per target, with all of
# its sources. The target's property TRIQ_RESOURCE_TREE then names the tree in the layout that
# RS reads on Linux (written on both platforms).
include_guard(GLOBAL)

function(triq_add_resources target)
    if(NOT TARGET ${target})
        message(FATAL_ERROR "triq_add_resources: ${target} is not a target")
    endif()
    if(ARGC LESS 2)
        message(FATAL_ERROR "triq_add_resources(${target}): no resource sources given")
    endif()
    get_property(already TARGET ${target} PROPERTY TRIQ_RESOURCE_TREE SET)
    if(already)
        message(FATAL_ERROR "triq_add_resources(${target}): called twice; pass all sources in one call")
    endif()
    get_property(compiler GLOBAL PROPERTY TRIQ_RC_EXECUTABLE)
    get_property(compiler_depends GLOBAL PROPERTY TRIQ_RC_DEPENDS)
    if(NOT compiler)
        message(FATAL_ERROR "triq_add_resources(${target}): triq-rc is not defined yet (add Tools/ first)")
    endif()

    set(sources)
    foreach(source IN LISTS ARGN)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
        list(APPEND sources ${source})
    endforeach()
    set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources/${target})

    if(WIN32)
        if(CMAKE_RC_COMPILER)
            set(windres ${CMAKE_RC_COMPILER})
        else()
            find_program(TRIQ_WINDRES NAMES x86_64-w64-mingw32-windres windres REQUIRED)
            set(windres ${TRIQ_WINDRES})
        endif()
        # The tree comes first: it is the output that the dependency file names.
        add_custom_command(
            OUTPUT ${base}.gsres ${base}.rc ${base}.res.obj
            COMMAND ${compiler} --target windows --output ${base} --depfile ${base}.d ${sources}
            COMMAND ${windres} --input-format=rc --output-format=coff -i ${base}.rc -o ${base}.res.obj
            DEPENDS ${sources} ${compiler_depends}
            DEPFILE ${base}.d
            COMMENT "Compiling the resources of ${target}"
            VERBATIM)
        target_sources(${target} PRIVATE ${base}.res.obj)
    else()
        add_custom_command(
            OUTPUT ${base}.gsres ${base}.gsres.cpp
            COMMAND ${compiler} --target linux --output ${base} --depfile ${base}.d ${sources}
            DEPENDS ${sources} ${compiler_depends}
            DEPFILE ${base}.d
            COMMENT "Compiling the resources of ${target}"
            VERBATIM)
        target_sources(${target} PRIVATE ${base}.gsres.cpp)
        # The C++ file only names the tree: its object must follow the tree's changes.
        set_source_files_properties(${base}.gsres.cpp PROPERTIES OBJECT_DEPENDS ${base}.gsres)
    endif()
    set_property(TARGET ${target} PROPERTY TRIQ_RESOURCE_TREE ${base}.gsres)
endfunction()
