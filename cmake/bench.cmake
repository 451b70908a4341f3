# The benchmark's Windows programs (bench/run builds and runs them). None of them is part
# of the default build or of the tests: every target here is EXCLUDE_FROM_ALL.
set(TESSELIN_BENCH_PAYLOAD "" CACHE FILEPATH
    "Large first payload of the benchmark's setup (bench/run generates it)")

# The floor of start-up: an empty window, with the setup's toolchain and flags (read from
# the setup's target).
add_executable(bench_floor WIN32 EXCLUDE_FROM_ALL bench/floor_window.cpp)
target_include_directories(bench_floor PRIVATE src)
get_target_property(bench_setup_compile TesselinSetup COMPILE_OPTIONS)
get_target_property(bench_setup_link TesselinSetup LINK_OPTIONS)
target_compile_options(bench_floor PRIVATE ${bench_setup_compile})
target_link_options(bench_floor PRIVATE ${bench_setup_link})
target_link_libraries(bench_floor PRIVATE user32 gdi32)

# The reference of start-up: the same window with the common controls 6 manifest, their
# initialisation, the message font and the first page's two buttons.
add_executable(bench_reference WIN32 EXCLUDE_FROM_ALL bench/reference_window.cpp
               bench/reference_window.rc)
target_include_directories(bench_reference PRIVATE src bench)
target_compile_options(bench_reference PRIVATE ${bench_setup_compile})
target_link_options(bench_reference PRIVATE ${bench_setup_link})
target_link_libraries(bench_reference PRIVATE comctl32 user32 gdi32)

# The floor of a copy inside Wine: CopyFileA, and plain chunked WriteFile calls.
add_executable(bench_copy EXCLUDE_FROM_ALL bench/copy_timer.cpp)
target_include_directories(bench_copy PRIVATE src)
target_compile_options(bench_copy PRIVATE ${bench_setup_compile})
target_link_options(bench_copy PRIVATE ${bench_setup_link})

# The payload check alone: the setup's digest, built as the setup builds it.
add_executable(bench_digest EXCLUDE_FROM_ALL bench/digest_timer.cpp src/copy/payload_digest.cpp)
target_include_directories(bench_digest PRIVATE src ${CMAKE_BINARY_DIR}/xxhash)
target_compile_options(bench_digest PRIVATE ${bench_setup_compile})
target_link_options(bench_digest PRIVATE ${bench_setup_link})

# Starts an installer and times it from inside the prefix; drives it like the tests do.
add_executable(bench_stopwatch EXCLUDE_FROM_ALL bench/stopwatch.cpp ${TESSELIN_WINE_SUPPORT})
target_include_directories(bench_stopwatch PRIVATE src tests/wine tests)
target_compile_options(bench_stopwatch PRIVATE -Wall -Wextra)
target_link_options(bench_stopwatch PRIVATE -static)
target_link_libraries(bench_stopwatch PRIVATE user32 shell32 advapi32)

# Cost of one synchronized call of the thread class through the application's window.
add_executable(bench_sync EXCLUDE_FROM_ALL bench/sync_roundtrip.cpp)
target_compile_options(bench_sync PRIVATE ${bench_setup_compile})
target_link_options(bench_sync PRIVATE ${bench_setup_link})
target_link_libraries(bench_sync PRIVATE tesselin_win32)

# The setup itself with the benchmark's large first payload: TesselinSetup's own sources,
# options and libraries (read from that target, so that a change of flags reaches both),
# only the resource script differs, in FILE1.
if(TESSELIN_BENCH_PAYLOAD)
  tesselin_resource_script(TesselinBench "${TESSELIN_BENCH_PAYLOAD}")
  get_target_property(bench_sources TesselinSetup SOURCES)
  list(TRANSFORM bench_sources REPLACE "TesselinSetup\\.rc$" "TesselinBench.rc")
  add_executable(TesselinBench WIN32 EXCLUDE_FROM_ALL ${bench_sources})
  foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES LINK_OPTIONS
                   LINK_LIBRARIES)
    get_target_property(value TesselinSetup ${property})
    if(value)
      set_target_properties(TesselinBench PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  tesselin_align_payload(TesselinBench)

  # The same copy worker without the window, carrying the same large payloads, mapped from
  # the file like the setup's.
  add_executable(bench_worker EXCLUDE_FROM_ALL bench/worker_alone.cpp
                 ${CMAKE_BINARY_DIR}/TesselinBench.rc)
  target_compile_options(bench_worker PRIVATE ${bench_setup_compile})
  target_link_options(bench_worker PRIVATE ${bench_setup_link})
  target_link_libraries(bench_worker PRIVATE tesselin_win32)
  tesselin_align_payload(bench_worker)
endif()
