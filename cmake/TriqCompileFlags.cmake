# The compile flags of every build, and of triq-rc's build-machine sub-build (Tools/BuildMachine).
#
# Warnings as errors come from CMAKE_COMPILE_WARNING_AS_ERROR (on in the presets), so that a compiler
# with warnings this project does not know yet can still build it: cmake --compile-no-warning-as-error.
include_guard(DIRECTORY)

add_compile_options(-Wall -Wextra -Wpedantic)

# Debian's hardening, as dpkg-buildflags gives it: stack protector and fortified C library calls.
# _FORTIFY_SOURCE needs the optimizer, and hides calls from the sanitizers, which check them
# themselves.
add_compile_options(-fstack-protector-strong)
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()
