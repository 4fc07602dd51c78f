# Runs triq-rc on a bad source: it must fail with exit code 1 and a message that starts with
# EXPECTED (file name and line).
execute_process(COMMAND ${COMPILER} --list ${SOURCE} RESULT_VARIABLE result ERROR_VARIABLE error
    OUTPUT_VARIABLE output)
if(NOT result EQUAL 1)
    message(FATAL_ERROR "triq-rc answered ${result}, not 1\n${output}${error}")
endif()
string(FIND "${error}" "${EXPECTED}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "triq-rc's message does not name ${EXPECTED}:\n${error}")
endif()
message(STATUS "${error}")
