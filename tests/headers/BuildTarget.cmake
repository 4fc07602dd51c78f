# Builds TARGET in the build tree BUILD_DIR. Without REFUSED the build must succeed; with it (a
# header's path), it must fail on that header's own #error, so that a failure for another reason
# (a missing include folder, a typing error) does not pass.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
if(REFUSED STREQUAL "")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${TARGET} does not build:\n${output}${error}")
    endif()
    return()
endif()
set(FAILS_WITH "#error \"${REFUSED} ")
if(result EQUAL 0)
    message(FATAL_ERROR "${TARGET} builds, but must fail with: ${FAILS_WITH}")
endif()
string(FIND "${output}${error}" "${FAILS_WITH}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${TARGET} fails, but not with: ${FAILS_WITH}\n${output}${error}")
endif()
message(STATUS "${TARGET} fails as it must: ${FAILS_WITH}")
