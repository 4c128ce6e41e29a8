# Helpers that register tests with CTest. Test names start with their world:
# "native." (host), "win32." (cross-built, run under Wine through the
# emulator) and "e2e." (projectors under Wine on an X display).
include(GoogleTest)

if(WIN32)
  set(KESTRUN_WORLD win32)
else()
  set(KESTRUN_WORLD native)
endif()

# kestrun_unit_test(NAME SOURCES ... LIBRARIES ...)
# A GoogleTest suite of portable code, built in both worlds. Natively each
# case is its own CTest test; under Wine a suite is one CTest test (one Wine
# start per suite keeps the win32 run short).
function(kestrun_unit_test name)
  cmake_parse_arguments(arg "" "TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set(target test_${name})
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main Kestrun::options)
  if(WIN32)
    add_test(NAME win32.${name} COMMAND ${target})
    set_tests_properties(win32.${name} PROPERTIES LABELS "win32" TIMEOUT ${arg_TIMEOUT}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  else()
    gtest_discover_tests(${target} TEST_PREFIX native. PROPERTIES LABELS native TIMEOUT ${arg_TIMEOUT}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()

# kestrun_win32_test(NAME SOURCES ... LIBRARIES ...)
# A GoogleTest suite of Win32-bound code; only in the win32 build.
function(kestrun_win32_test name)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(arg "" "TIMEOUT" "SOURCES;LIBRARIES;DEPENDS" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set(target test_${name})
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} kestrun_win32_testing GTest::gtest GTest::gmock GTest::gtest_main Kestrun::options)
  if(arg_DEPENDS)
    add_dependencies(${target} ${arg_DEPENDS})
  endif()
  add_test(NAME win32.${name} COMMAND ${target})
  set_tests_properties(win32.${name} PROPERTIES LABELS "win32" TIMEOUT ${arg_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# kestrun_e2e_test(NAME SOURCES ... LIBRARIES ... DEPENDS ...)
# A GoogleTest program that starts real projectors under Wine on the X display
# given by DISPLAY and observes them from outside. Each case is its own CTest
# test; cases use their own names, so `ctest -j` is safe.
function(kestrun_e2e_test name)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(arg "" "TIMEOUT" "SOURCES;LIBRARIES;DEPENDS" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 180)
  endif()
  set(target e2e_${name})
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} kestrun_e2e_support GTest::gtest GTest::gmock GTest::gtest_main Kestrun::options)
  if(arg_DEPENDS)
    add_dependencies(${target} ${arg_DEPENDS})
  endif()
  gtest_discover_tests(${target} TEST_PREFIX e2e. DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS e2e TIMEOUT ${arg_TIMEOUT} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# kestrun_benchmark(NAME SOURCES ... LIBRARIES ...): native Google Benchmark program.
function(kestrun_benchmark name)
  if(NOT KESTRUN_HAVE_BENCHMARK)
    return()
  endif()
  cmake_parse_arguments(arg "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(bench_${name} ${arg_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${arg_LIBRARIES} benchmark::benchmark Kestrun::options)
endfunction()

# kestrun_fuzzer(NAME SOURCES ... LIBRARIES ... [SEEDS dir]): libFuzzer target
# (fuzz preset). It is also registered as the CTest test "fuzz.NAME", a short
# run of KESTRUN_FUZZ_SECONDS from the seed inputs, so every test run fuzzes a
# little. The seeds are copied, because libFuzzer adds what it finds to them.
set(KESTRUN_FUZZ_SECONDS 20 CACHE STRING "Length of each fuzz.* test run in seconds")
function(kestrun_fuzzer name)
  if(NOT KESTRUN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(arg "" "SEEDS" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(fuzz_${name} ${arg_SOURCES})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_${name} PRIVATE ${arg_LIBRARIES} Kestrun::options)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus_${name})
  file(MAKE_DIRECTORY ${corpus})
  if(arg_SEEDS)
    file(GLOB seeds ${arg_SEEDS}/*)
    if(seeds)
      file(COPY ${seeds} DESTINATION ${corpus})
    endif()
  endif()
  add_test(NAME fuzz.${name}
    COMMAND fuzz_${name} -max_total_time=${KESTRUN_FUZZ_SECONDS} -rss_limit_mb=2048 -print_final_stats=1 ${corpus})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()
