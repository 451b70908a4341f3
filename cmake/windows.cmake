# Windows builds: the setup exe, and (x86_64) the tests that run under Wine.
enable_language(RC)

# Built for size. The setup exe is optimised as a whole at link time: its objects carry the
# compiler's intermediate code besides plain machine code (fat objects); the exe links the
# former, every other program (the Wine tests, the tools) the latter. In one partition:
# GCC 12 for MinGW fails inside a partitioned link, and one partition is also the
# reproducible choice. No run-time type information: nothing casts by type or asks a
# type's name (exceptions still carry what their catching needs).
set(TESSELIN_SIZE_FLAGS -Os -ffunction-sections -fdata-sections -flto -ffat-lto-objects
    -fno-rtti)
set(TESSELIN_LINK_FLAGS -static -s -Wl,--gc-sections -Wl,--no-insert-timestamp
    -Os -flto -flto-partition=none)
# The PE header names Vista (6.0) as the oldest Windows, as the manifest does, instead of
# the linker's 4.0 (i686) or 5.2 (x86_64), and marks the exe terminal-server aware: it
# keeps no settings in INI files or the Windows folder, so a terminal server need not
# redirect them per user for it. Address-space randomisation, no execution of data and
# (x86_64) 64-bit randomisation are the linker's defaults, named here so that another
# binutils cannot drop them unnoticed. tools/examine-exe checks all of them.
list(APPEND TESSELIN_LINK_FLAGS
  -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,0
  -Wl,--major-os-version,6 -Wl,--minor-os-version,0
  -Wl,--tsaware -Wl,--dynamicbase -Wl,--nxcompat)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  list(APPEND TESSELIN_LINK_FLAGS -Wl,--high-entropy-va)
endif()
add_link_options(-fno-lto)
target_compile_options(tesselin_core PRIVATE ${TESSELIN_SIZE_FLAGS})

# The thread class's system primitives go with the class, in the core library.
target_sources(tesselin_core PRIVATE src/runtime/win32/thread_win32.cpp)

file(GLOB TESSELIN_WIN32_SOURCES CONFIGURE_DEPENDS src/runtime/win32/*.cpp)
list(FILTER TESSELIN_WIN32_SOURCES EXCLUDE REGEX "/thread_win32\\.cpp$")
add_library(tesselin_win32 STATIC ${TESSELIN_WIN32_SOURCES})
target_include_directories(tesselin_win32 PUBLIC src)
target_compile_options(tesselin_win32 PRIVATE -Wall -Wextra ${TESSELIN_SIZE_FLAGS})
target_link_libraries(tesselin_win32 PUBLIC tesselin_core comctl32 shell32 advapi32 gdi32 user32)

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
tesselin_payload(1 ${TESSELIN_PLACEHOLDER1_SIZE} TESSELIN_PAYLOAD1_FILE)
tesselin_payload(2 ${TESSELIN_PLACEHOLDER2_SIZE} TESSELIN_PAYLOAD2_FILE)

# The payloads' digests, which the setup checks before it writes anything. A host program,
# built with the host's compiler (as align_payload below).
find_program(TESSELIN_HOST_CXX NAMES c++ g++ REQUIRED)
set(TESSELIN_PAYLOAD_DIGESTS_TOOL ${CMAKE_BINARY_DIR}/tools/payload_digests)
add_custom_command(OUTPUT ${TESSELIN_PAYLOAD_DIGESTS_TOOL}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools
  COMMAND ${TESSELIN_HOST_CXX} -std=c++17 -O2 -I${CMAKE_BINARY_DIR}/xxhash
          -o ${TESSELIN_PAYLOAD_DIGESTS_TOOL} ${CMAKE_SOURCE_DIR}/tools/payload_digests.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/payload_digests.cpp ${CMAKE_BINARY_DIR}/xxhash/xxhash.h
  COMMENT "Host tool payload_digests")
# The digest runs over every payload byte before the first write: it is built for speed
# (about three times as fast as at -Os, for some 50 bytes more).
set_source_files_properties(src/copy/payload_digest.cpp PROPERTIES COMPILE_OPTIONS -O2)

# The resource script NAME.rc of an exe whose first payload is PAYLOAD1 (the second is
# always this build's), with the digests of both.
function(tesselin_resource_script name payload1)
  set(TESSELIN_PAYLOAD1_FILE "${payload1}")
  set(TESSELIN_DIGESTS_FILE ${CMAKE_BINARY_DIR}/payload/${name}.digests)
  add_custom_command(OUTPUT ${TESSELIN_DIGESTS_FILE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/payload
    COMMAND ${TESSELIN_PAYLOAD_DIGESTS_TOOL} ${TESSELIN_DIGESTS_FILE}
            ${TESSELIN_PAYLOAD1_FILE} ${TESSELIN_PAYLOAD2_FILE}
    DEPENDS ${TESSELIN_PAYLOAD_DIGESTS_TOOL} ${TESSELIN_PAYLOAD1_FILE} ${TESSELIN_PAYLOAD2_FILE}
    COMMENT "Payload digests of ${name}")
  set(TESSELIN_MANIFEST_FILE ${CMAKE_BINARY_DIR}/${name}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/resources/TesselinSetup.manifest.in
                 ${TESSELIN_MANIFEST_FILE} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/resources/TesselinSetup.rc.in ${CMAKE_BINARY_DIR}/${name}.rc
                 @ONLY)
  set_source_files_properties(${CMAKE_BINARY_DIR}/${name}.rc PROPERTIES
    OBJECT_DEPENDS "${TESSELIN_PAYLOAD1_FILE};${TESSELIN_PAYLOAD2_FILE};${TESSELIN_DIGESTS_FILE};${TESSELIN_MANIFEST_FILE};${CMAKE_SOURCE_DIR}/resources/mainicon.ico;${CMAKE_SOURCE_DIR}/resources/imglabel.ico")
endfunction()
tesselin_resource_script(TesselinSetup "${TESSELIN_PAYLOAD1_FILE}")

# What only the setup exe links: its own standard-library error raisers and terminate
# handler, in place of the run-time's larger ones (each file says what it saves).
file(GLOB TESSELIN_EXE_SOURCES CONFIGURE_DEPENDS src/runtime/win32/exe/*.cpp)

add_executable(TesselinSetup WIN32 src/winmain.cpp ${TESSELIN_EXE_SOURCES}
               ${CMAKE_BINARY_DIR}/TesselinSetup.rc)
target_compile_options(TesselinSetup PRIVATE -Wall -Wextra ${TESSELIN_SIZE_FLAGS})
target_link_options(TesselinSetup PRIVATE ${TESSELIN_LINK_FLAGS})
target_link_libraries(TesselinSetup PRIVATE tesselin_win32)

# The payloads' section starts on a page boundary in the file, so that Wine maps it from
# the file as Windows does (tools/align_payload.cpp says why). A host program.
set(TESSELIN_ALIGN_PAYLOAD ${CMAKE_BINARY_DIR}/tools/align_payload)
add_custom_command(OUTPUT ${TESSELIN_ALIGN_PAYLOAD}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools
  COMMAND ${TESSELIN_HOST_CXX} -std=c++17 -O2 -o ${TESSELIN_ALIGN_PAYLOAD}
          ${CMAKE_SOURCE_DIR}/tools/align_payload.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/align_payload.cpp
  COMMENT "Host tool align_payload")
add_custom_target(align_payload_tool DEPENDS ${TESSELIN_ALIGN_PAYLOAD})
function(tesselin_align_payload target)
  add_dependencies(${target} align_payload_tool)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${TESSELIN_ALIGN_PAYLOAD} $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
tesselin_align_payload(TesselinSetup)

# Authenticode signature, optional: the exe is signed in place right after it is linked,
# so that what the build leaves (and the Wine tests drive) is what the maker ships.
set(TESSELIN_SIGN_PKCS12 "" CACHE FILEPATH
    "Sign TesselinSetup.exe with this PKCS#12 file (certificate chain and key)")
set(TESSELIN_SIGN_CERT "" CACHE FILEPATH
    "Sign TesselinSetup.exe with this certificate (PEM or DER, with its chain)...")
set(TESSELIN_SIGN_KEY "" CACHE FILEPATH "...and this private key")
set(TESSELIN_SIGN_PASSWORD_FILE "" CACHE FILEPATH
    "File holding the key's password (else the build's environment variable TESSELIN_SIGN_PASSWORD, if set)")
set(TESSELIN_SIGN_TIMESTAMP_URL "" CACHE STRING
    "RFC 3161 time-stamping server to countersign with (empty: none)")
set(TESSELIN_SIGN_TIME "" CACHE STRING
    "Signing time in seconds since 1970 (empty: SOURCE_DATE_EPOCH when set, else the time of signing)")
set(sign_settings "unsigned")
if(TESSELIN_SIGN_PKCS12 OR TESSELIN_SIGN_CERT OR TESSELIN_SIGN_KEY)
  if(TESSELIN_SIGN_PKCS12 AND (TESSELIN_SIGN_CERT OR TESSELIN_SIGN_KEY))
    message(FATAL_ERROR "TESSELIN_SIGN_PKCS12, or TESSELIN_SIGN_CERT with TESSELIN_SIGN_KEY: not both")
  endif()
  if(NOT TESSELIN_SIGN_PKCS12 AND NOT (TESSELIN_SIGN_CERT AND TESSELIN_SIGN_KEY))
    message(FATAL_ERROR "TESSELIN_SIGN_CERT and TESSELIN_SIGN_KEY go together")
  endif()
  set(sign_files ${TESSELIN_SIGN_PKCS12} ${TESSELIN_SIGN_CERT} ${TESSELIN_SIGN_KEY}
      ${TESSELIN_SIGN_PASSWORD_FILE})
  foreach(file ${sign_files})
    if(NOT IS_ABSOLUTE "${file}" OR NOT EXISTS "${file}")
      message(FATAL_ERROR "signing: no such file (an absolute path is needed): ${file}")
    endif()
  endforeach()
  find_program(OSSLSIGNCODE osslsigncode REQUIRED)
  add_custom_command(TARGET TesselinSetup POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:TesselinSetup> -DOSSLSIGNCODE=${OSSLSIGNCODE}
            -DPKCS12=${TESSELIN_SIGN_PKCS12} -DCERT=${TESSELIN_SIGN_CERT}
            -DKEY=${TESSELIN_SIGN_KEY} -DPASSWORD_FILE=${TESSELIN_SIGN_PASSWORD_FILE}
            -DTIME=${TESSELIN_SIGN_TIME} -DTIMESTAMP_URL=${TESSELIN_SIGN_TIMESTAMP_URL}
            "-DDESCRIPTION=${TESSELIN_PLUGIN_DISPLAY_NAME} Setup" -DURL=${TESSELIN_HOMEPAGE_URL}
            -P ${CMAKE_SOURCE_DIR}/cmake/sign_exe.cmake
    COMMENT "Signing TesselinSetup.exe"
    VERBATIM)
  set(sign_settings "signed\n${sign_files}\n${TESSELIN_SIGN_TIME}\n${TESSELIN_SIGN_TIMESTAMP_URL}")
  set_property(TARGET TesselinSetup APPEND PROPERTY LINK_DEPENDS ${sign_files})
endif()
# Rewritten only when the settings change; a change links the exe again, and so signs it
# again, or leaves it unsigned.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/sign/settings.txt CONTENT "${sign_settings}\n")
set_property(TARGET TesselinSetup APPEND PROPERTY LINK_DEPENDS
  ${CMAKE_BINARY_DIR}/sign/settings.txt ${CMAKE_SOURCE_DIR}/cmake/sign_exe.cmake)

include(cmake/wine_tests.cmake)
