# Tests that run the build under Wine on an Xvfb display of their own: the i686 release exe
# driven by i686 test programs (so that both see the 32-bit registry view and folders of a
# 64-bit Windows), and the x86_64 twin by x86_64 ones.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
# The compilers' win32 thread model has no pthreads; the framework uses Win32's own locks.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Nor std::mutex, on which googletest builds one class: the build's own configuration of
# googletest (tests/wine/gtest) gives it one on Win32.
target_include_directories(gtest BEFORE PUBLIC ${CMAKE_SOURCE_DIR}/tests/wine/gtest/include)
target_sources(gtest PRIVATE tests/wine/gtest/notification.cpp)
target_include_directories(gtest PRIVATE src)

set(WINE_HARNESS ${CMAKE_SOURCE_DIR}/tests/wine/harness.sh)
set(WINE_TEMPLATE ${CMAKE_BINARY_DIR}/wine/template)

# One booted prefix per build tree, for the programs of its architecture (the twin's never
# boots the 32-bit half, nor passes through an emulation); every test copies it into a
# prefix of its own.
add_test(NAME wine_template
         COMMAND ${WINE_HARNESS} template ${WINE_TEMPLATE} ${CMAKE_SYSTEM_PROCESSOR})
set_tests_properties(wine_template PROPERTIES FIXTURES_SETUP wine TIMEOUT 180)

# A setup whose copy lasts long enough to be cancelled half-way: 64 MiB in its first
# payload (a sparse file of zeros; its bytes do not matter, only that it takes time).
set(TESSELIN_LARGE_PAYLOAD ${CMAKE_BINARY_DIR}/payload/large.bin)
add_custom_command(OUTPUT ${TESSELIN_LARGE_PAYLOAD}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/payload
  COMMAND truncate -s 67108864 ${TESSELIN_LARGE_PAYLOAD}
  COMMENT "Large test payload (64 MiB)")
tesselin_resource_script(TesselinSetupLarge "${TESSELIN_LARGE_PAYLOAD}")
add_executable(TesselinSetupLarge WIN32 src/winmain.cpp ${TESSELIN_EXE_SOURCES}
               ${CMAKE_BINARY_DIR}/TesselinSetupLarge.rc)
target_compile_options(TesselinSetupLarge PRIVATE ${TESSELIN_SIZE_FLAGS})
target_link_options(TesselinSetupLarge PRIVATE ${TESSELIN_LINK_FLAGS})
target_link_libraries(TesselinSetupLarge PRIVATE tesselin_win32)
tesselin_align_payload(TesselinSetupLarge)

# A setup of another plugin version and least host version, as a maker's next release
# would be: every source that the package description reaches is compiled again against
# the variant's own description header, and its resources carry the variant's version.
set(TESSELIN_VARIANT_VERSION 2.1)
set(TESSELIN_VARIANT_LEAST_HOST_VERSION 1.60)
function(tesselin_variant_exe name)
  set(TESSELIN_VERSION ${TESSELIN_VARIANT_VERSION})
  set(TESSELIN_LEAST_HOST_VERSION ${TESSELIN_VARIANT_LEAST_HOST_VERSION})
  tesselin_describe_package(${CMAKE_BINARY_DIR}/variant/${name})
  tesselin_resource_script(${name} "${TESSELIN_PAYLOAD1_FILE}")
  add_executable(${name} WIN32 src/winmain.cpp ${TESSELIN_EXE_SOURCES} ${TESSELIN_CORE_SOURCES}
                 src/runtime/win32/thread_win32.cpp ${TESSELIN_WIN32_SOURCES}
                 ${CMAKE_BINARY_DIR}/${name}.rc)
  target_include_directories(${name} PRIVATE ${CMAKE_BINARY_DIR}/variant/${name} src
                             ${CMAKE_BINARY_DIR}/xxhash)
  target_compile_options(${name} PRIVATE ${TESSELIN_SIZE_FLAGS})
  target_link_options(${name} PRIVATE ${TESSELIN_LINK_FLAGS})
  target_link_libraries(${name} PRIVATE comctl32 shell32 advapi32 gdi32 user32)
  tesselin_align_payload(${name})
endfunction()
tesselin_variant_exe(TesselinSetupVariant)

# Each tests/wine/test_*.cpp is one gtest program run in its own prefix and display.
file(GLOB TESSELIN_WINE_TESTS CONFIGURE_DEPENDS tests/wine/test_*.cpp)
file(GLOB TESSELIN_WINE_SUPPORT CONFIGURE_DEPENDS tests/wine/support/*.cpp)
foreach(source ${TESSELIN_WINE_TESTS})
  get_filename_component(name ${source} NAME_WE)
  # The test programs carry the same resources as the setup, payloads included.
  add_executable(${name} ${source} ${TESSELIN_WINE_SUPPORT} ${CMAKE_BINARY_DIR}/TesselinSetup.rc)
  target_include_directories(${name} PRIVATE tests/wine tests)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_compile_definitions(${name} PRIVATE
    TESSELIN_PAYLOAD1_FILE="${TESSELIN_PAYLOAD1_FILE}"
    TESSELIN_PAYLOAD2_FILE="${TESSELIN_PAYLOAD2_FILE}")
  target_link_options(${name} PRIVATE -static)
  target_link_libraries(${name} PRIVATE tesselin_win32 gtest gtest_main)
  # Tests named test_exe_* link the exe's own pieces of the C++ run-time, as the exe does.
  if(name MATCHES "^test_exe_")
    target_sources(${name} PRIVATE ${TESSELIN_EXE_SOURCES})
  endif()
  # Tests named *_large_* drive the setup with the large payload.
  set(setup TesselinSetup)
  if(name MATCHES "_large_")
    set(setup TesselinSetupLarge)
  endif()
  # Tests named *_variant_* drive the setup of another version and least host version,
  # which they are told.
  if(name MATCHES "_variant_")
    set(setup TesselinSetupVariant)
    target_compile_definitions(${name} PRIVATE
      TESSELIN_VARIANT_VERSION="${TESSELIN_VARIANT_VERSION}"
      TESSELIN_VARIANT_LEAST_HOST_VERSION="${TESSELIN_VARIANT_LEAST_HOST_VERSION}")
    target_link_libraries(${name} PRIVATE version)
  endif()
  # The harness takes names (the host's folder) from the driven setup's own description.
  set(description ${CMAKE_BINARY_DIR}/generated/package/description.sh)
  if(setup STREQUAL "TesselinSetupVariant")
    set(description ${CMAKE_BINARY_DIR}/variant/TesselinSetupVariant/package/description.sh)
  endif()
  # Tests named test_user_* run as an ordinary account, which boots a template of its own
  # beside this one.
  set(mode run)
  if(name MATCHES "^test_user_")
    set(mode run-user)
  endif()
  add_dependencies(${name} ${setup})
  add_test(NAME ${name}
    COMMAND ${WINE_HARNESS} ${mode} ${WINE_TEMPLATE} ${CMAKE_BINARY_DIR}/wine/${name}
            $<TARGET_FILE:${name}> $<TARGET_FILE:${setup}>)
  # 77: a 32-bit program on a kernel that runs no 32-bit code.
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600
                       SKIP_RETURN_CODE 77 ENVIRONMENT "TESSELIN_DESCRIPTION=${description}")
endforeach()

# Helper programs that the Wine tests start beside them (tests/wine/support/programs).
add_executable(hold_file tests/wine/support/programs/hold_file.cpp)
target_link_options(hold_file PRIVATE -static)
if(TARGET test_faults_e2e)
  add_dependencies(test_faults_e2e hold_file)
endif()

# The page stepper that walks an install through the wizard for tools/run and
# tools/screenshots.
add_executable(walkthrough tools/walkthrough/walkthrough.cpp ${TESSELIN_WINE_SUPPORT})
target_include_directories(walkthrough PRIVATE tests/wine tests)
target_link_options(walkthrough PRIVATE -static)
target_link_libraries(walkthrough PRIVATE tesselin_win32)

# The benchmark's programs (bench/run; not built by default).
include(cmake/bench.cmake)
