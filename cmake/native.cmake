# Native build: the platform-independent logic and its unit tests against in-memory fakes.
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

if(TESSELIN_SANITIZE)
  # Undefined behaviour fails the test that runs into it, rather than printing and going on.
  set(sanitize_flags -fsanitize=${TESSELIN_SANITIZE} -fno-sanitize-recover=all
                     -fno-omit-frame-pointer)
  add_compile_options(${sanitize_flags})
  add_link_options(-fsanitize=${TESSELIN_SANITIZE})
  target_compile_options(tesselin_core PRIVATE ${sanitize_flags})
endif()
# The thread class's system primitives on the standard library.
target_sources(tesselin_core PRIVATE src/runtime/std/thread_std.cpp)
target_link_libraries(tesselin_core PUBLIC Threads::Threads)

file(GLOB TESSELIN_UNIT_SOURCES CONFIGURE_DEPENDS tests/unit/*.cpp tests/unit/fakes/*.cpp)
add_executable(unit_tests ${TESSELIN_UNIT_SOURCES})
target_include_directories(unit_tests PRIVATE tests/unit tests)
# Case tables name their fields (designated initialisers).
set_target_properties(unit_tests PROPERTIES CXX_STANDARD 20)
target_compile_options(unit_tests PRIVATE -Wall -Wextra)
target_link_libraries(unit_tests PRIVATE tesselin_core GTest::gtest GTest::gtest_main)
include(GoogleTest)
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)

# A misspelt or mistyped parent or handler in the form's layout table is a compile error.
# "none" compiles the same rows without a mistake, so that each other case fails for its
# mistake alone.
foreach(typo IN ITEMS none misspelt_handler mistyped_handler misspelt_parent
                      misspelt_form_event mistyped_close_query)
  add_test(NAME LayoutTypo.${typo}
           COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -DTYPO_${typo}
                   -I${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests/unit/compile_fail/layout_typo.cpp)
  if(NOT typo STREQUAL "none")
    set_tests_properties(LayoutTypo.${typo} PROPERTIES PASS_REGULAR_EXPRESSION
                         "error: [^\n]*(is not a member of|cannot convert)")
  endif()
endforeach()

# The configure refuses a package description the program could not carry (a script of
# configures, about half a minute; once, in the main native build).
if(NOT TESSELIN_SANITIZE STREQUAL "thread")
  add_test(NAME ConfigureRefusals COMMAND ${CMAKE_SOURCE_DIR}/tests/build/configure_refusals.sh)
  set_tests_properties(ConfigureRefusals PROPERTIES TIMEOUT 300)
endif()

# The Windows builds' payload digest tool, built here too (under the sanitizers) to be
# tried on inputs it cannot read.
add_executable(payload_digests tools/payload_digests.cpp)
target_include_directories(payload_digests PRIVATE ${CMAKE_BINARY_DIR}/xxhash)
target_compile_options(payload_digests PRIVATE -Wall -Wextra)
add_test(NAME PayloadDigestsTool
         COMMAND ${CMAKE_SOURCE_DIR}/tests/build/payload_digests.sh $<TARGET_FILE:payload_digests>)
set_tests_properties(PayloadDigestsTool PROPERTIES TIMEOUT 120)
