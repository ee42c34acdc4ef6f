# Run at build time (cmake -P) after a test program is linked: lists its cases and writes a CTest file
# with one test per suite (the program run with --gtest_filter=Suite.*), for programs whose cases take
# milliseconds each, where a process per case would cost more than the cases. Variables: EXE, OUT, LABELS.
execute_process(COMMAND "${EXE}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(text "")
set(suite "")
set(split OFF)
foreach(line IN LISTS lines)
  # a suite's line begins at the first column and ends with a dot (a typed or parameterised suite may be
  # followed by a comment); its cases follow indented. A parameterised suite ("Lines/Suite") keeps a test
  # per case: its cases are the slow table rows that gain from running side by side.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "/")
      set(split ON)
    else()
      set(split OFF)
      string(APPEND text "add_test([=[${suite}]=] [=[${EXE}]=] [=[--gtest_filter=${suite}.*]=] --gtest_brief=1)\n"
                         "set_tests_properties([=[${suite}]=] PROPERTIES LABELS [=[${LABELS}]=])\n")
    endif()
  elseif(split AND line MATCHES "^  ([^ ]+)")
    set(name "${suite}.${CMAKE_MATCH_1}")
    string(APPEND text "add_test([=[${name}]=] [=[${EXE}]=] [=[--gtest_filter=${name}]=] --gtest_brief=1)\n"
                       "set_tests_properties([=[${name}]=] PROPERTIES LABELS [=[${LABELS}]=])\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${text}")
