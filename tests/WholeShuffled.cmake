# Every gtest binary runs once more as a whole, its tests in a shuffled order, so that a test that
# leans on what another left behind fails instead of passing by luck. ctest otherwise runs each
# test in a process of its own, where no order can show. The order comes from GTEST_RANDOM_SEED
# when it is set (scripts/setup.sh test picks a fresh one for each run and prints it); gtest
# prints the seed it used either way, so a failing order can be replayed with
# --gtest_shuffle --gtest_random_seed=N.
function(pvelmar_whole_shuffled target)
  cmake_parse_arguments(ARG "" "PREFIX;TIMEOUT" "ENVIRONMENT;LABELS" ${ARGN})
  set(name "${ARG_PREFIX}${target}.WholeShuffled")
  add_test(NAME ${name} COMMAND ${target} --gtest_shuffle)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "shuffled;${ARG_LABELS}")
  if(ARG_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
endfunction()
