# Included by the top-level CMakeLists in the desktop build: with the tests (or PVELMAR_WEB=ON, as
# for pvelmar-server's package), builds the page with emscripten as a sub-build (emcmake cmake
# over this same project) and lets tests/web register the browser tests on it. The tests then also compile logic/, record/ and ui/ with em++, so that code
# that only one of the two standard libraries takes shows at once.
# Sets PVELMAR_WEB_SITE (the built page's folder) and PVELMAR_NODE when the browser tests run.

set(PVELMAR_WEB AUTO CACHE STRING
    "Build the page and run the browser tests: AUTO (with the tests; what is missing fails a test), ON (required) or OFF")
set_property(CACHE PVELMAR_WEB PROPERTY STRINGS AUTO ON OFF)

unset(PVELMAR_WEB_SITE)
unset(PVELMAR_WEB_PROBLEM)
include(${PROJECT_SOURCE_DIR}/cmake/AutoOption.cmake)
pvelmar_auto_option(PVELMAR_WEB pvelmar_web)
if(NOT pvelmar_web_want)
  return()
endif()

find_program(PVELMAR_EMCMAKE emcmake DOC "emscripten's emcmake (Debian: emscripten)")
find_program(PVELMAR_NODE NAMES node nodejs DOC "Node.js, which runs the browser tests")
find_program(PVELMAR_CHROMIUM NAMES chromium chromium-browser DOC "the browser the tests drive (Debian: chromium)")
set(pvelmar_web_missing "")
if(NOT PVELMAR_EMCMAKE)
  list(APPEND pvelmar_web_missing "emcmake (install Debian's emscripten)")
endif()
if(NOT PVELMAR_NODE)
  list(APPEND pvelmar_web_missing "node (install Debian's nodejs)")
endif()
# The page's example experiment takes jsPsych from there too.
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/tests/web/node_modules/jspsych/package.json)
  list(APPEND pvelmar_web_missing "jsPsych in tests/web/node_modules (npm ci --prefix tests/web)")
endif()
if(PVELMAR_TESTS AND NOT PVELMAR_CHROMIUM)
  list(APPEND pvelmar_web_missing "chromium (install Debian's chromium)")
endif()
if(PVELMAR_TESTS AND NOT EXISTS ${PROJECT_SOURCE_DIR}/tests/web/node_modules/puppeteer-core/package.json)
  list(APPEND pvelmar_web_missing "puppeteer-core in tests/web/node_modules (npm ci --prefix tests/web)")
endif()

if(pvelmar_web_missing)
  string(JOIN "; " pvelmar_web_missing ${pvelmar_web_missing})
  if(pvelmar_web_required)
    message(FATAL_ERROR "PVELMAR_WEB=ON, but the browser build and tests need: ${pvelmar_web_missing}")
  endif()
  # Not skipped quietly: tests/web registers a test that fails with this list.
  message(WARNING "The browser tests cannot run; missing: ${pvelmar_web_missing}. bash scripts/setup.sh test installs them.")
  set(PVELMAR_WEB_PROBLEM "${pvelmar_web_missing}")
  return()
endif()

# emscripten's JS optimiser needs Debian's acorn, which lives outside Node's default path.
set(pvelmar_web_env ${CMAKE_COMMAND} -E env "NODE_PATH=/usr/share/nodejs:$ENV{NODE_PATH}")
include(ExternalProject)
# BUILD_ALWAYS: the sub-build's own make decides what changed in the shared sources.
ExternalProject_Add(web
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${PROJECT_BINARY_DIR}/web-build
  CONFIGURE_COMMAND ${pvelmar_web_env} ${PVELMAR_EMCMAKE} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR>
                    -DCMAKE_BUILD_TYPE=Release -DPVELMAR_TESTS=${PVELMAR_TESTS}
  BUILD_COMMAND ${pvelmar_web_env} ${CMAKE_COMMAND} --build <BINARY_DIR>
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
set(PVELMAR_WEB_SITE ${PROJECT_BINARY_DIR}/web-build/site)
message(STATUS "Page built with ${PVELMAR_EMCMAKE}; browser tests on ${PVELMAR_CHROMIUM}")
