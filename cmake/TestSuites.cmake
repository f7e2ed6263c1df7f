# Runs at test time (included by CTest, see brimlow_test_suite): lists the tests of a GoogleTest program and
# writes one CTest test per test suite, which runs that suite's tests in one process. Starting a sanitized
# test program costs about as much as a small test itself; one process per suite instead of one per test
# takes most of that cost out of a test run. The file is rewritten only when the program is newer.
#
# Variables: EXE (the program), OUT (the CTest file to write), ENV (the tests' ENVIRONMENT property, a
# list), WORKDIR (their working folder).
execute_process(COMMAND "${EXE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}): ${err}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite "")
foreach(line ${lines})
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      set(suite "")
    else()
      list(APPEND suites "${suite}")
      set("count_${suite}" 0)
    endif()
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      math(EXPR "count_${suite}" "${count_${suite}} + 1")
    endif()
  endif()
endforeach()

# Every test carries its program's name as a label: `ctest -L dbengine_tests` runs one library's tests.
get_filename_component(label "${EXE}" NAME_WE)
set(script "")
foreach(s ${suites})
  if("${count_${s}}" EQUAL 0)
    continue()
  endif()
  set(name "${s}")
  string(APPEND script "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${s}.*]==] --gtest_brief=1)\n")
  # The longest suites start first; every test of the suite counts.
  string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES COST ${count_${s}}"
                       " LABELS [==[${label}]==] WORKING_DIRECTORY [==[${WORKDIR}]==] ENVIRONMENT [==[${ENV}]==])\n")
endforeach()
file(WRITE "${OUT}" "${script}")
