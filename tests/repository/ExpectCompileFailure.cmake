# cmake -DBUILD_DIR=... -DTARGET=... [-DCONFIG=...] -DMISSING=HEADER -P ExpectCompileFailure.cmake
# Passes when building TARGET fails because HEADER cannot be found, and only then: a build that
# succeeds, or fails for another reason, fails the test.
set(config)
if(CONFIG)
    set(config --config "${CONFIG}")
endif()
execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${TARGET}" ${config}
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
string(REPLACE "." "\\." missing "${MISSING}")
if(result EQUAL 0)
    message(FATAL_ERROR "${TARGET} compiled, although it includes ${MISSING}")
elseif(NOT output MATCHES "${missing}'? ?(: No such file or directory|file not found)")
    message(FATAL_ERROR "${TARGET} failed to build for another reason:\n${output}")
endif()
message(STATUS "${TARGET}: ${MISSING} cannot be found, as it should")
