# The sources of triq-rc, from Tools/, for Tools/CMakeLists.txt and the build machine's sub-build.
set(TRIQ_RC_SOURCES
    ResourceCompiler/Icons.cpp
    ResourceCompiler/Outputs.cpp
    ResourceCompiler/Png.cpp
    ResourceCompiler/Source.cpp
    ResourceCompiler/StoredForms.cpp)
