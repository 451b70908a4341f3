# libFuzzer targets: the painter's layout and the registry class over the in-memory registry,
# under ASan and UBSan. tests/fuzz/run configures build/fuzz with clang, builds and runs them.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR WIN32)
  message(FATAL_ERROR "TESSELIN_FUZZ needs a native clang build (CXX=clang++)")
endif()
if(TESSELIN_SANITIZE)
  message(FATAL_ERROR "TESSELIN_FUZZ brings its own sanitizers; leave TESSELIN_SANITIZE empty")
endif()

# Every target of this build, the unit tests too, so that all of it links together. A
# sanitizer's report must end the run, or libFuzzer never sees the fault.
add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer -g -O1)
add_link_options(-fsanitize=address,undefined)
# The core was defined before this file: it needs the flags by name, and the coverage
# counters by which libFuzzer finds new paths through it.
target_compile_options(tesselin_core PRIVATE -fsanitize=address,undefined,fuzzer-no-link
                       -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1)

function(tesselin_fuzz_target name)
  add_executable(${name} tests/fuzz/${name}.cpp ${ARGN})
  target_include_directories(${name} PRIVATE tests/unit tests)
  target_compile_options(${name} PRIVATE -Wall -Wextra -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE tesselin_core)
endfunction()

tesselin_fuzz_target(fuzz_painter)
tesselin_fuzz_target(fuzz_registry tests/unit/fakes/fake_registry.cpp tests/unit/fakes/fault_plan.cpp
                     tests/unit/fakes/fake_kernel.cpp)
