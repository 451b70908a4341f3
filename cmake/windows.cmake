# Windows builds: the setup exe, and (x86_64) the tests that run under Wine.
enable_language(RC)

# Built for size. The setup exe is optimised as a whole at link time: its objects carry the
# compiler's intermediate code besides plain machine code (fat objects); the exe links the
# former, every other program (the Wine tests, the tools) the latter. In one partition:
# GCC 12 for MinGW fails inside a partitioned link, and one partition is also the
# reproducible choice. No run-time type information: nothing casts by type or asks a
# type's name (exceptions still carry what their catching needs). The standard string is
# compiled in place (see string_inline.h).
set(TESSELIN_SIZE_FLAGS -Os -ffunction-sections -fdata-sections -flto -ffat-lto-objects
    -fno-rtti -include ${CMAKE_SOURCE_DIR}/src/runtime/win32/exe/string_inline.h)
set(TESSELIN_LINK_FLAGS -static -s -Wl,--gc-sections -Wl,--no-insert-timestamp
    -Os -flto -flto-partition=none)
add_link_options(-fno-lto)
target_compile_options(tesselin_core PRIVATE ${TESSELIN_SIZE_FLAGS})

# The thread class's system primitives go with the class, in the core library.
target_sources(tesselin_core PRIVATE src/runtime/win32/thread_win32.cpp)

file(GLOB TESSELIN_WIN32_SOURCES CONFIGURE_DEPENDS src/runtime/win32/*.cpp)
list(FILTER TESSELIN_WIN32_SOURCES EXCLUDE REGEX "/thread_win32\\.cpp$")
add_library(tesselin_win32 STATIC ${TESSELIN_WIN32_SOURCES})
target_include_directories(tesselin_win32 PUBLIC src)
target_compile_options(tesselin_win32 PRIVATE -Wall -Wextra ${TESSELIN_SIZE_FLAGS})
target_link_libraries(tesselin_win32 PUBLIC tesselin_core comctl32 shell32 advapi32 gdi32 user32 msimg32)

# Payloads: the maker's files, or deterministic placeholders of this build's sizes.
function(tesselin_payload index size out_var)
  set(given "${TESSELIN_PAYLOAD${index}}")
  if(given)
    set(${out_var} "${given}" PARENT_SCOPE)
  else()
    set(file "${CMAKE_BINARY_DIR}/payload/FILE${index}.bin")
    add_custom_command(OUTPUT "${file}"
      COMMAND ${CMAKE_COMMAND} -DOUT=${file} -DSIZE=${size} -DTAG=FILE${index}
              -P ${CMAKE_SOURCE_DIR}/cmake/placeholder_payload.cmake
      DEPENDS ${CMAKE_SOURCE_DIR}/cmake/placeholder_payload.cmake
      COMMENT "Placeholder payload FILE${index} (${size} bytes)")
    set(${out_var} "${file}" PARENT_SCOPE)
  endif()
endfunction()
tesselin_payload(1 461824 TESSELIN_PAYLOAD1_FILE)
tesselin_payload(2 11467 TESSELIN_PAYLOAD2_FILE)
configure_file(resources/TesselinSetup.rc.in ${CMAKE_BINARY_DIR}/TesselinSetup.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/TesselinSetup.rc PROPERTIES
  OBJECT_DEPENDS "${TESSELIN_PAYLOAD1_FILE};${TESSELIN_PAYLOAD2_FILE};${CMAKE_SOURCE_DIR}/resources/TesselinSetup.manifest;${CMAKE_SOURCE_DIR}/resources/mainicon.ico;${CMAKE_SOURCE_DIR}/resources/imglabel.ico")

# What only the setup exe links: lean stand-ins for pieces of the C++ run-time.
file(GLOB TESSELIN_EXE_SOURCES CONFIGURE_DEPENDS src/runtime/win32/exe/*.cpp)

add_executable(TesselinSetup WIN32 src/winmain.cpp ${TESSELIN_EXE_SOURCES}
               ${CMAKE_BINARY_DIR}/TesselinSetup.rc)
target_compile_options(TesselinSetup PRIVATE -Wall -Wextra ${TESSELIN_SIZE_FLAGS})
target_link_options(TesselinSetup PRIVATE ${TESSELIN_LINK_FLAGS})
target_link_libraries(TesselinSetup PRIVATE tesselin_win32)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  include(cmake/wine_tests.cmake)
endif()
