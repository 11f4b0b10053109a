# Run by ctest before the tests start, for one GoogleTest program: asks the program for its cases
# (--gtest_list_tests) and writes its ctest tests to OUT_FILE. With EACH "case", one test a case
# (<prefix><Suite>.<Case>), each in a process of its own. With EACH "suite", one test a suite
# (<prefix><Suite>), its cases in one process (--gtest_filter=<Suite>.*), with the per-case
# time-out times its cases (at most MAX_TIMEOUT); a larger suite starts earlier (COST).
#
# Variables: PROGRAM, OUT_FILE, EACH, PREFIX (of every test name), CASE_TIMEOUT, MAX_TIMEOUT,
# LIST_TIMEOUT, PROPS (the further properties every test gets, as set_tests_properties text).
cmake_policy(VERSION 3.16...3.25)

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
                TIMEOUT ${LIST_TIMEOUT})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

# A listing is "Suite." lines, each followed by "  Case" lines; a parameterized one carries a
# "  # GetParam() = ..." comment, which is left off. Disabled suites and cases run only when asked
# for by name (other tests start them as child programs), so they get no test here.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "(^|/)DISABLED_")
      set(suite "")
    endif()
  elseif(suite AND line MATCHES "^  ([^ ]+)$")
    set(case "${CMAKE_MATCH_1}")
    if(NOT case MATCHES "^DISABLED_")
      if(NOT DEFINED cases_${suite})
        list(APPEND suites "${suite}")
        set(cases_${suite} 0)
        set(names_${suite} "")
      endif()
      math(EXPR cases_${suite} "${cases_${suite}} + 1")
      list(APPEND names_${suite} "${case}")
    endif()
  endif()
endforeach()

set(text "")
foreach(suite IN LISTS suites)
  if(EACH STREQUAL "suite")
    math(EXPR timeout "${CASE_TIMEOUT} * ${cases_${suite}}")
    if(timeout GREATER MAX_TIMEOUT)
      set(timeout ${MAX_TIMEOUT})
    endif()
    set(name "${PREFIX}${suite}")
    string(APPEND text "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
                       "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout} COST ${cases_${suite}}${PROPS})\n")
  else()
    foreach(case IN LISTS names_${suite})
      set(name "${PREFIX}${suite}.${case}")
      string(APPEND text "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.${case}]==])\n"
                         "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${CASE_TIMEOUT}${PROPS})\n")
    endforeach()
  endif()
endforeach()
if(text STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} lists no test case")
endif()
file(WRITE "${OUT_FILE}" "${text}")
