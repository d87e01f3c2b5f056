# Included by the top-level CMakeLists: decides whether the fuzzers are built and, if so, builds
# the project in fuzz/ with clang as a sub-build. libFuzzer comes only with clang, and the main
# build may well use g++ with its own sanitizer runtime, so the two cannot share one link.
# Sets PVELMAR_FUZZ_BIN to the folder holding fuzz_trial, fuzz_cp932, fuzz_data_file and fuzz_address when they are built.

# AUTO: only the test run uses the fuzzers; a build without tests has no reason to pay for them.
include(${PROJECT_SOURCE_DIR}/cmake/AutoOption.cmake)
pvelmar_auto_option(PVELMAR_FUZZ pvelmar_fuzz)

unset(PVELMAR_FUZZ_BIN)
if(NOT pvelmar_fuzz_want)
  return()
endif()

find_program(PVELMAR_FUZZ_CXX NAMES clang++-14 clang++
             DOC "clang++ that builds the fuzzers (needs libFuzzer: Debian clang-14 and libclang-rt-14-dev)")

# Can this compiler link a sanitized libFuzzer program? The answer is kept per compiler path,
# so a reconfigure does not pay for the link again.
set(pvelmar_fuzz_problem "")
if(NOT PVELMAR_FUZZ_CXX)
  set(pvelmar_fuzz_problem "no clang++-14 or clang++ found on the PATH (install clang-14 and libclang-rt-14-dev, or set PVELMAR_FUZZ_CXX)")
elseif(NOT EXISTS "${PVELMAR_FUZZ_CXX}" OR IS_DIRECTORY "${PVELMAR_FUZZ_CXX}")
  set(pvelmar_fuzz_problem "PVELMAR_FUZZ_CXX=${PVELMAR_FUZZ_CXX} does not exist")
elseif(NOT PVELMAR_FUZZ_CXX_WORKS STREQUAL PVELMAR_FUZZ_CXX)
  set(probe_dir ${PROJECT_BINARY_DIR}/fuzz-probe)
  file(WRITE ${probe_dir}/probe.cpp
       "#include <cstddef>\n#include <cstdint>\n"
       "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
  execute_process(
    COMMAND ${PVELMAR_FUZZ_CXX} -std=c++20 -fsanitize=fuzzer,address,undefined probe.cpp -o probe
    WORKING_DIRECTORY ${probe_dir}
    RESULT_VARIABLE probe_rc OUTPUT_VARIABLE probe_out ERROR_VARIABLE probe_out)
  if(probe_rc EQUAL 0)
    set(PVELMAR_FUZZ_CXX_WORKS "${PVELMAR_FUZZ_CXX}" CACHE INTERNAL "")
  else()
    string(STRIP "${probe_out}" probe_out)
    set(pvelmar_fuzz_problem
        "PVELMAR_FUZZ_CXX=${PVELMAR_FUZZ_CXX} cannot link a libFuzzer program (is libclang-rt-14-dev installed?):\n${probe_out}")
  endif()
endif()

if(pvelmar_fuzz_problem)
  if(pvelmar_fuzz_required)
    message(FATAL_ERROR "PVELMAR_FUZZ=ON, but ${pvelmar_fuzz_problem}")
  endif()
  message(STATUS "Fuzzers not built: ${pvelmar_fuzz_problem}")
  return()
endif()
message(STATUS "Fuzzers built with ${PVELMAR_FUZZ_CXX}")

include(ExternalProject)
# BUILD_ALWAYS: the sub-build's own make then decides what changed in logic/ or platform/;
# without it an edit there would leave stale fuzzers behind.
ExternalProject_Add(fuzzers
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/fuzz
  BINARY_DIR ${PROJECT_BINARY_DIR}/fuzz-build
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${PVELMAR_FUZZ_CXX} -DCMAKE_BUILD_TYPE=Debug
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
set(PVELMAR_FUZZ_BIN ${PROJECT_BINARY_DIR}/fuzz-build)
