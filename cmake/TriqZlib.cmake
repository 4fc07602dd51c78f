# zlib: the machine's package on Linux (zlib1g-dev); in the Windows build the static library of
# libz-mingw-w64-dev, since the host finds no zlib DLL beside a module or program. Any target
# links ZLIB::ZLIB.
include_guard(GLOBAL)

if(WIN32)
    set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)

if(WIN32)
    get_target_property(triq_zlib_location ZLIB::ZLIB IMPORTED_LOCATION)
    if(NOT triq_zlib_location)
        get_target_property(triq_zlib_location ZLIB::ZLIB IMPORTED_LOCATION_RELEASE)
    endif()
    if(triq_zlib_location MATCHES "\\.dll\\.a$" OR NOT triq_zlib_location MATCHES "\\.a$")
        message(FATAL_ERROR "zlib: found ${triq_zlib_location}, not the static library; install libz-mingw-w64-dev")
    endif()
endif()
