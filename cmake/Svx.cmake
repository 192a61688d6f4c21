# Helpers shared by the module folders.
include(GoogleTest)

# svx_test(NAME SOURCES... LIBS ...): a GoogleTest program registered with CTest.
# Each test gets its own home folder through the test fixture, so tests run in parallel.
function(svx_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE SVX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # g++ 12 at -O2 reports false array-bounds/stringop-overflow errors inside std::vector growth,
  # which test fixtures use freely; they stay warnings in tests (the sanitizer build checks
  # real bounds). Product code keeps them as errors.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-error=array-bounds -Wno-error=stringop-overflow)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# svx_fuzz(NAME SOURCE LIBS ...): a fuzz target (LLVMFuzzerTestOneInput).
# With libFuzzer it becomes a real fuzzer; otherwise it is linked with our replay/mutation
# driver and registered as a test that runs a fixed, seeded number of inputs.
function(svx_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(SVX_LIBFUZZER)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    # The driver is compiled once and linked into every fuzz target.
    if(NOT TARGET svx_fuzz_driver)
      add_library(svx_fuzz_driver OBJECT ${CMAKE_SOURCE_DIR}/fuzz/driver.cpp)
    endif()
    add_executable(${name} ${F_SOURCES} $<TARGET_OBJECTS:svx_fuzz_driver>)
    add_test(NAME ${name} COMMAND ${name} ${F_SEEDS})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
  # Inputs are made with the test builders ("support/...").
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endfunction()

# svx_bench(NAME SOURCES... LIBS ...): a Google Benchmark program (not run by CTest).
function(svx_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(TARGET benchmark::benchmark)
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  endif()
endfunction()
