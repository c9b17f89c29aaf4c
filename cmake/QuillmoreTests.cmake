# Test helpers shared by every folder. Each test says at its own call what it needs.
#
#   quill_unit_test(NAME n SOURCES ... [LIBS ...])
#       GoogleTest program of portable logic: built and run natively, and built for Windows
#       and run under Wine, so both compilers are held to the same results (in both Windows
#       trees).
#   quill_wine_test(NAME n SOURCES ... [LIBS ...] [ARGS ...] [TIMEOUT s] [OWN_MAIN] [BITS32]
#                   [SIM_MODULE] [PLATFORMS p ...])
#       Windows program that needs real Win32: built only for Windows, run under Wine. OWN_MAIN:
#       the program has a main of its own (GoogleTest without its main).
#   quill_wine_script_test(NAME n COMMAND ... [TIMEOUT s] [BITS32] [SIM_MODULE])
#       A driver script that starts several Windows programs itself through ${QUILL_WINE_RUN}.
#   quill_gauge_wine_test(NAME n SOURCES file... [WRAPPER script] | SCRIPT file [ARGS ...]
#                         [TIMEOUT s] [MODULE exe] [WINE_ENV dir] [ENV VAR=VALUE ...] [BITS32]
#                         [PLATFORMS p ... [PLATFORM_ENV VAR=VALUE ...] [PLATFORM_LABELS l ...]])
#       A test of the real gauge: a GoogleTest program on tests/wine/wine_driver.h (SOURCES),
#       run under Wine (by a thin WRAPPER, given the program, where Linux must act before or
#       between its steps; run by `wine-run.sh around`, so it finds the environment up, DISPLAY
#       and WINE_BIN set), or a driver script on tests/wine/wine_lib.sh (SCRIPT, run the same
#       way). The gauge, the module double (or the one MODULE names), the probe and the build's
#       version file are handed to it in QUILL_GAUGE_EXE, QUILL_MODULE_EXE, QUILL_PROBE_EXE and
#       QUILL_VERSION_FILE, a folder for its runs (kept, under this tree) in QUILL_RUNS_DIR, and
#       the native helper that kills a gauge at an instant of its save in QUILL_KILL_AT_RENAME.
#
# Which tests may run at the same time is said here, in one place. The shared Wine environment
# (the tree's wine/: one prefix, one wineserver, one virtual display) is brought up by the
# wine_env fixture and stopped by its cleanup. In it:
# - a test that shows a window or reads the screen takes the sim_module lock (SIM_MODULE; every
#   quill_gauge_wine_test without WINE_ENV has it), so no two of them run at once: one simulator
#   window per desktop, and no other topmost window beside one being read or placed;
# - a test that shows no window (the portable tests, the settings file layer) takes none: it
#   shares only the prefix's files and the server, and changes neither;
# - nothing stops or restarts the server, changes the prefix's DPI or signals a process it did
#   not start itself: wine-run.sh's `once` and `around` leave an environment that was up as it
#   was.
# A test in a Wine environment of its own (WINE_ENV: its own prefix, wineserver and display; its
# PLATFORMS copies get one each too) needs no lock, and stops that environment at its end. The
# PLATFORMS copies of a test in the shared environment run in that platform's shared
# environment, under its own lock (sim_module_PLATFORM).
#
# BITS32 (label bits32): the 32-bit tree runs it too (its test preset's filter). Every portable
# test has it, and the Win32 tests where the width of the build or Wine's 32-bit side can show:
# the IPC client and the module double on real Win32, Direct3D 9, the settings file layer, and
# the gauge itself, once against the 64-bit module double. The stress drivers (faults, settings
# abuse, soak: minutes of run time) hold the gauge to nothing that depends on its width, and
# run in the 64-bit tree only.
#
# PLATFORMS (wine10, wine10-dxvk: QUILL_WINE_PLATFORM of tests/wine/wine-run.sh): the test is
# registered once more for each, as n.p with the label p, in a Wine environment of that platform
# (its own prefix and display: the wine_env_p fixture's, or WINE_ENV's folder with -p appended),
# with the environment PLATFORM_ENV adds (e.g. a shorter list of cases) and the labels
# PLATFORM_LABELS adds (bits32: the copies run in the 32-bit tree too).
include(CTest)
enable_testing()

set(QUILL_WINE_RUN ${CMAKE_SOURCE_DIR}/tests/wine/wine-run.sh)
set(QUILL_WINE_ENV ${CMAKE_BINARY_DIR}/wine)
# The native helper of tests/wine/kill_at_rename.c, built by tests/wine.
set(QUILL_KILL_AT_RENAME ${CMAKE_BINARY_DIR}/tests/wine/kill_at_rename)

if(WIN32 AND NOT TARGET quill_wine_env_marker)
  add_custom_target(quill_wine_env_marker)
  add_test(NAME wine_env_start COMMAND ${QUILL_WINE_RUN} start)
  add_test(NAME wine_env_stop COMMAND ${QUILL_WINE_RUN} stop)
  set_tests_properties(wine_env_start PROPERTIES FIXTURES_SETUP wine_env
    ENVIRONMENT "QUILL_WINE_ENV=${QUILL_WINE_ENV}" TIMEOUT 300)
  set_tests_properties(wine_env_stop PROPERTIES FIXTURES_CLEANUP wine_env
    ENVIRONMENT "QUILL_WINE_ENV=${QUILL_WINE_ENV}" TIMEOUT 60)
  # The first start on a machine makes the Debian 13 system (tests/wine/wine10-root.sh).
  foreach(platform wine10 wine10-dxvk)
    set(env "QUILL_WINE_ENV=${QUILL_WINE_ENV}-${platform};QUILL_WINE_PLATFORM=${platform}")
    add_test(NAME wine_env_start.${platform} COMMAND ${QUILL_WINE_RUN} start)
    add_test(NAME wine_env_stop.${platform} COMMAND ${QUILL_WINE_RUN} stop)
    set_tests_properties(wine_env_start.${platform} PROPERTIES FIXTURES_SETUP wine_env_${platform}
      ENVIRONMENT "${env}" TIMEOUT 1800 LABELS "${platform};bits32")
    set_tests_properties(wine_env_stop.${platform} PROPERTIES FIXTURES_CLEANUP wine_env_${platform}
      ENVIRONMENT "${env}" TIMEOUT 60 LABELS "${platform};bits32")
  endforeach()
endif()

# The copies of test $1 on the platforms that follow $1 and $2 (the Wine environment folder of
# the test itself when it has one of its own, else empty); the variables QUILL_PLATFORM_COMMAND,
# QUILL_PLATFORM_ENV and QUILL_PLATFORM_LABELS hold the test's command and what to add to the
# copies' environment and labels.
function(_quill_platform_copies test ownEnv)
  foreach(platform ${ARGN})
    set(copy ${test}.${platform})
    get_test_property(${test} LABELS labels)
    get_test_property(${test} TIMEOUT timeout)
    get_test_property(${test} ENVIRONMENT env)
    get_test_property(${test} RESOURCE_LOCK lock)
    add_test(NAME ${copy} COMMAND ${QUILL_PLATFORM_COMMAND})
    list(FILTER env EXCLUDE REGEX "^QUILL_WINE_ENV=")
    list(TRANSFORM env REPLACE "^(QUILL_RUNS_DIR=.*)$" "\\1.${platform}")
    if(ownEnv)
      list(APPEND env "QUILL_WINE_ENV=${ownEnv}-${platform}")
    else()
      list(APPEND env "QUILL_WINE_ENV=${QUILL_WINE_ENV}-${platform}")
      set_tests_properties(${copy} PROPERTIES FIXTURES_REQUIRED wine_env_${platform})
    endif()
    list(APPEND env "QUILL_WINE_PLATFORM=${platform}" ${QUILL_PLATFORM_ENV})
    list(APPEND labels ${platform} ${QUILL_PLATFORM_LABELS})
    list(REMOVE_DUPLICATES labels)
    set_tests_properties(${copy} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
      ENVIRONMENT "${env}")
    if(lock)
      set_tests_properties(${copy} PROPERTIES RESOURCE_LOCK ${lock}_${platform})
    endif()
  endforeach()
endfunction()

function(_quill_wine_props test timeout bits32 simModule)
  if(NOT timeout)
    set(timeout 300)
  endif()
  set(labels wine)
  if(bits32)
    list(APPEND labels bits32)
  endif()
  set_tests_properties(${test} PROPERTIES
    FIXTURES_REQUIRED wine_env
    LABELS "${labels}"
    TIMEOUT ${timeout}
    ENVIRONMENT "QUILL_WINE_ENV=${QUILL_WINE_ENV};QUILL_WINE_RUN=${QUILL_WINE_RUN}")
  if(simModule)
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK sim_module)
  endif()
endfunction()

function(quill_unit_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} quill_gtest)
  if(WIN32)
    add_test(NAME ${T_NAME} COMMAND ${QUILL_WINE_RUN} $<TARGET_FILE:${T_NAME}>)
    _quill_wine_props(${T_NAME} "${T_TIMEOUT}" TRUE FALSE)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS native)
  endif()
endfunction()

function(quill_wine_test)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(T "OWN_MAIN;BITS32;SIM_MODULE" "NAME;TIMEOUT" "SOURCES;LIBS;ARGS;PLATFORMS"
    ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_OWN_MAIN)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} quill_gtest)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${QUILL_WINE_RUN} $<TARGET_FILE:${T_NAME}> ${T_ARGS})
  _quill_wine_props(${T_NAME} "${T_TIMEOUT}" "${T_BITS32}" "${T_SIM_MODULE}")
  set(QUILL_PLATFORM_COMMAND ${QUILL_WINE_RUN} $<TARGET_FILE:${T_NAME}> ${T_ARGS})
  set(QUILL_PLATFORM_ENV "")
  set(QUILL_PLATFORM_LABELS "")
  _quill_platform_copies(${T_NAME} "" ${T_PLATFORMS})
endfunction()

function(quill_wine_script_test)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(T "BITS32;SIM_MODULE" "NAME;TIMEOUT" "COMMAND" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  _quill_wine_props(${T_NAME} "${T_TIMEOUT}" "${T_BITS32}" "${T_SIM_MODULE}")
endfunction()

function(quill_gauge_wine_test)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(T "BITS32" "NAME;SCRIPT;WRAPPER;TIMEOUT;MODULE;WINE_ENV"
    "ARGS;ENV;SOURCES;PLATFORMS;PLATFORM_ENV;PLATFORM_LABELS" ${ARGN})
  if(NOT T_MODULE)
    set(T_MODULE $<TARGET_FILE:module_double>)
  endif()
  if(T_SOURCES)
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE wine_driver)
    add_dependencies(${T_NAME} quillmore module_double kill_at_rename)
    if(T_WRAPPER)
      # The environment is up around the wrapper (and down after it, when it was not up before).
      set(command ${QUILL_WINE_RUN} around bash ${T_WRAPPER} $<TARGET_FILE:${T_NAME}> ${T_ARGS})
    else()
      # In an environment of its own the program brings it up and takes it down again (once).
      set(command ${QUILL_WINE_RUN} once $<TARGET_FILE:${T_NAME}> ${T_ARGS})
    endif()
  else()
    # Through `around` too, so that the Wine programs the script starts itself (and those of the
    # launcher it tests) run as wine-run.sh runs its own.
    set(command ${QUILL_WINE_RUN} around bash ${T_SCRIPT} ${T_ARGS})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${command})
  # A prefix and display of its own: no other test's window is there to be disturbed.
  set(simModule TRUE)
  if(T_WINE_ENV)
    set(simModule FALSE)
  endif()
  _quill_wine_props(${T_NAME} "${T_TIMEOUT}" "${T_BITS32}" ${simModule})
  if(T_WINE_ENV)
    set(env "QUILL_WINE_ENV=${T_WINE_ENV}")
  else()
    set(env "QUILL_WINE_ENV=${QUILL_WINE_ENV}")
  endif()
  list(APPEND env "QUILL_WINE_RUN=${QUILL_WINE_RUN}"
    "QUILL_GAUGE_EXE=$<TARGET_FILE:quillmore>"
    "QUILL_MODULE_EXE=${T_MODULE}"
    "QUILL_PROBE_EXE=$<TARGET_FILE:wine_probe>"
    "QUILL_VERSION_FILE=${CMAKE_BINARY_DIR}/quillmore-version.txt"
    "QUILL_KILL_AT_RENAME=${QUILL_KILL_AT_RENAME}"
    "QUILL_RUNS_DIR=${CMAKE_CURRENT_BINARY_DIR}/runs/${T_NAME}"
    ${T_ENV})
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}")
  set(QUILL_PLATFORM_COMMAND ${command})
  set(QUILL_PLATFORM_ENV ${T_PLATFORM_ENV})
  set(QUILL_PLATFORM_LABELS ${T_PLATFORM_LABELS})
  _quill_platform_copies(${T_NAME} "${T_WINE_ENV}" ${T_PLATFORMS})
endfunction()

#   quill_fuzz_target(NAME n SOURCES ... [LIBS ...] CORPUS dir MAX_LEN bytes [DICT file]
#                     [SECONDS s] REACHES file...)
#       libFuzzer program, built only in the fuzz tree (clang). Its test runs it for a few
#       seconds over a scratch copy of the committed seed corpus, so the seeds stay as they are,
#       with inputs up to MAX_LEN bytes of at most 5 s each; an input that crashes, leaks, hangs
#       or runs out of memory lands in n-artifacts beside it. REACHES names the files (from the
#       source tree's root) the target is meant to exercise, for the coverage report.
#       Each target is listed once, here: fuzz-targets.txt in the tree names every program with
#       its seeds, longest input, dictionary (- for none) and those files, for scripts/fuzz.sh.
if(QUILL_FUZZ AND NOT TARGET quill_fuzzers)
  add_custom_target(quill_fuzzers)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt
    "# program (in this tree), seed corpus, longest input, dictionary, files it reaches\n")
endif()

function(quill_fuzz_target)
  if(NOT QUILL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;CORPUS;MAX_LEN;DICT;SECONDS" "SOURCES;LIBS;REACHES" ${ARGN})
  if(NOT T_SECONDS)
    set(T_SECONDS 10)
  endif()
  set(dict "")
  if(T_DICT)
    set(dict "-dict='${T_DICT}' ")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
  target_link_options(${T_NAME} PRIVATE -fsanitize=fuzzer)
  add_dependencies(quill_fuzzers ${T_NAME})
  file(RELATIVE_PATH program ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME})
  file(RELATIVE_PATH seeds ${CMAKE_SOURCE_DIR} ${T_CORPUS})
  set(dict_file -)
  if(T_DICT)
    file(RELATIVE_PATH dict_file ${CMAKE_SOURCE_DIR} ${T_DICT})
  endif()
  list(JOIN T_REACHES " " reaches)
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz-targets.txt
    "${program} ${seeds} ${T_MAX_LEN} ${dict_file} ${reaches}\n")
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}-corpus)
  set(artifacts ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}-artifacts/)
  add_test(NAME ${T_NAME}
    COMMAND sh -c "rm -rf '${work}' && mkdir -p '${work}' '${artifacts}' && cp '${T_CORPUS}'/* '${work}'/ && \
exec '$<TARGET_FILE:${T_NAME}>' -max_total_time=${T_SECONDS} -timeout=5 -max_len=${T_MAX_LEN} \
${dict}-print_final_stats=1 -artifact_prefix='${artifacts}' '${work}'")
  set_tests_properties(${T_NAME} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
