# One fuzz test: runs the libFuzzer target FUZZER for SECONDS on a fresh copy of the corpus folder
# CORPUS, in the folder RUN, which it empties first:
#   cmake -DFUZZER=... -DCORPUS=... -DRUN=... -DSECONDS=... -P RunFuzzer.cmake
# The fuzzer adds what it finds to RUN/corpus, never to the corpus in the source tree; its output
# goes to RUN/log. When it finds a problem the test fails, and the input that shows it stays in RUN
# (crash-*, leak-*, timeout-*, oom-*), as the failure message says.
foreach(name FUZZER CORPUS RUN SECONDS)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "RunFuzzer.cmake: -D${name}=... missing")
  endif()
endforeach()
get_filename_component(fuzzer "${FUZZER}" NAME)

file(REMOVE_RECURSE "${RUN}")
file(MAKE_DIRECTORY "${RUN}/corpus")
if(IS_DIRECTORY "${CORPUS}")
  file(COPY "${CORPUS}/" DESTINATION "${RUN}/corpus")
endif()

message("${fuzzer}: ${SECONDS} s on a copy of ${CORPUS} in ${RUN}")
execute_process(
  COMMAND "${FUZZER}" -max_total_time=${SECONDS} -artifact_prefix=${RUN}/ -print_final_stats=1
          "${RUN}/corpus" OUTPUT_FILE "${RUN}/log" ERROR_FILE "${RUN}/log" RESULT_VARIABLE result)
file(READ "${RUN}/log" log)

if(result STREQUAL "0")
  string(REGEX MATCH "#[0-9]+[ \t]+DONE[^\n]*" done "${log}")
  message("${done}")
  return()
endif()

# The end of the log: the last 40 lines.
set(head "${log}")
foreach(line RANGE 40)
  string(FIND "${head}" "\n" at REVERSE)
  if(at LESS 0)
    set(head "")
    break()
  endif()
  string(SUBSTRING "${head}" 0 ${at} head)
endforeach()
string(LENGTH "${head}" start)
string(SUBSTRING "${log}" ${start} -1 tail)
message("${tail}")

file(GLOB inputs "${RUN}/crash-*" "${RUN}/leak-*" "${RUN}/timeout-*" "${RUN}/oom-*"
     "${RUN}/slow-unit-*")
if(inputs)
  string(REPLACE ";" "\n  " inputs "${inputs}")
  set(where "the input that shows it:\n  ${inputs}")
else()
  set(where "it left no input in ${RUN}")
endif()
message(
  FATAL_ERROR "${fuzzer} found a problem (exit ${result}); ${where}\nIts whole output: ${RUN}/log")
