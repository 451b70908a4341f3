# The package description: what this setup installs, for which host, from which maker.
# Every name, version, registry key and web address of the package stands here once; the
# program's texts and registry values (through the configured header package/description.h)
# and the exe's version resource follow from it, and so do the scripts that make, run and
# check the exe (through package/description.sh beside the header). A value the program
# could not carry faithfully fails the configure, so that no exe is built from it.

# Settings of the build, for the maker of each release.
set(TESSELIN_VERSION "2.0" CACHE STRING
    "The plugin's version, MAJOR.MINOR (shown as \"V2.0\", registered as two numbers)")
set(TESSELIN_LEAST_HOST_VERSION "1.53" CACHE STRING
    "The oldest host version the plugin works with, MAJOR.MINOR")
set(TESSELIN_PLUGIN_NAME "Tesselin converter" CACHE STRING
    "The plugin's name, without its version (also the name of its registry key)")
set(TESSELIN_HOST_NAME "Fennick" CACHE STRING "The host application's name")
set(TESSELIN_MAKER "Torvane" CACHE STRING "The maker's name")
set(TESSELIN_DOWNLOAD_URL "https://torvane.example/fenkitlight.zip" CACHE STRING
    "Web address of the host's download archive (path /fenkitlight.zip)")
set(TESSELIN_HOMEPAGE_URL "https://torvane.example/" CACHE STRING
    "Web address of the maker's web site (its root)")
set(TESSELIN_PAYLOAD1 "" CACHE FILEPATH
    "The plugin module installed as Tesselin.plgn (empty: a generated placeholder)")
set(TESSELIN_PAYLOAD2 "" CACHE FILEPATH
    "The plugin's help installed as Tesselin.chm (empty: a generated placeholder)")

# Fixed by the host: how it names itself below the maker's key (two spellings of one key,
# each where the host uses it), and the target files, in payload order.
set(TESSELIN_HOST_KEY_READ "fenkit")
set(TESSELIN_HOST_KEY_WRITE "FenKit")
set(TESSELIN_TARGET_FILE1 "Tesselin.plgn")
set(TESSELIN_TARGET_FILE2 "Tesselin.chm")
# The placeholders stand in for payloads of the plugin's own sizes.
set(TESSELIN_PLACEHOLDER1_SIZE 461824)
set(TESSELIN_PLACEHOLDER2_SIZE 11467)

# The message may come in several pieces, one line of this file each. Joined piece by
# piece, so that a semicolon in a quoted value stays in the message.
function(tesselin_refuse)
  set(what "")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE ${last})
    string(APPEND what "${ARGV${i}}")
  endforeach()
  message(FATAL_ERROR "Package description: ${what}")
endfunction()

# MAJOR.MINOR as decimal numbers without leading zeros (a "2.01" would show one version and
# register another), each at most `max`.
function(tesselin_parse_version variable max hi_var lo_var)
  set(value "${${variable}}")
  if(NOT value MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$")
    tesselin_refuse("${variable} is \"${value}\": it must be MAJOR.MINOR, two decimal numbers "
                    "without leading zeros, such as 2.0 or 1.53")
  endif()
  set(hi "${CMAKE_MATCH_1}")
  set(lo "${CMAKE_MATCH_2}")
  foreach(part IN ITEMS "${hi}" "${lo}")
    string(LENGTH "${part}" digits)
    if(digits GREATER 10 OR part GREATER max)
      tesselin_refuse("${variable} is \"${value}\": each part must be at most ${max}")
    endif()
  endforeach()
  set(${hi_var} "${hi}" PARENT_SCOPE)
  set(${lo_var} "${lo}" PARENT_SCOPE)
endfunction()

# A name becomes part of a registry key, of quoted page texts and of the version resource:
# no path delimiter, no quotation mark, nothing outside printable ASCII (the texts are in
# the system's ANSI code page, which differs between machines), and no space at either end
# (the registry keeps it, the user cannot see it).
function(tesselin_check_name variable)
  set(value "${${variable}}")
  if(NOT value MATCHES "^[A-Za-z0-9]([A-Za-z0-9 ._+()-]*[A-Za-z0-9._+()-])?$")
    tesselin_refuse("${variable} is \"${value}\": a name may hold letters, digits, spaces "
                    "and . _ + ( ) - only (no path delimiter, no quotation mark), and begins "
                    "and ends with no space")
  endif()
endfunction()
foreach(name IN ITEMS TESSELIN_PLUGIN_NAME TESSELIN_HOST_NAME TESSELIN_MAKER)
  tesselin_check_name(${name})
endforeach()

# A web address is handed to the shell as it is and stands in a C string: no spaces, no
# quotation marks, no backslashes, and no control characters (a line break or a tab would
# reach the shell as part of the address, and would break the shell-readable description).
string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30
       31 127 TESSELIN_CONTROL_CHARACTERS)
foreach(url IN ITEMS TESSELIN_DOWNLOAD_URL TESSELIN_HOMEPAGE_URL)
  if("${${url}}" MATCHES "[${TESSELIN_CONTROL_CHARACTERS}]")
    tesselin_refuse("${url} holds a control character (such as a tab or a line break): a web "
                    "address may hold none")
  endif()
  if(NOT "${${url}}" MATCHES "^https?://[^ \"\\\\]+$")
    tesselin_refuse("${url} is \"${${url}}\": an http or https address without spaces, "
                    "quotation marks or backslashes is needed")
  endif()
endforeach()

# Payload files. The setup maps its whole exe into a 32-bit process's 2 GiB of address
# space, so the payloads together may take at most 1 GiB: that leaves room for the
# program, the system's DLLs and the heap, and it is far below the 4 GiB that the 32-bit
# resource sizes and PE image size could name.
set(TESSELIN_PAYLOAD_LIMIT 1073741824)
set(payload_total 0)
foreach(index IN ITEMS 1 2)
  set(given "${TESSELIN_PAYLOAD${index}}")
  if(given STREQUAL "")
    math(EXPR payload_total "${payload_total} + ${TESSELIN_PLACEHOLDER${index}_SIZE}")
    continue()
  endif()
  # The path is written into the resource script as a quoted string and into the build's
  # lists of files, which a semicolon splits.
  if(given MATCHES "[\";\r\n]")
    tesselin_refuse("TESSELIN_PAYLOAD${index} is \"${given}\": a payload path may hold no "
                    "quotation mark, semicolon or line break (the resource script and the "
                    "build's lists of files cannot carry them)")
  endif()
  if(NOT IS_ABSOLUTE "${given}")
    tesselin_refuse("TESSELIN_PAYLOAD${index} is \"${given}\": an absolute path is needed")
  endif()
  if(NOT EXISTS "${given}" OR IS_DIRECTORY "${given}")
    tesselin_refuse("TESSELIN_PAYLOAD${index}: no such file: ${given}")
  endif()
  file(SIZE "${given}" size)
  if(size EQUAL 0)
    tesselin_refuse("TESSELIN_PAYLOAD${index} is empty: ${given}")
  endif()
  if(size GREATER TESSELIN_PAYLOAD_LIMIT)
    tesselin_refuse("TESSELIN_PAYLOAD${index} has ${size} bytes, more than the "
                    "${TESSELIN_PAYLOAD_LIMIT} bytes (1 GiB) a setup can carry: ${given}")
  endif()
  math(EXPR payload_total "${payload_total} + ${size}")
endforeach()
if(payload_total GREATER TESSELIN_PAYLOAD_LIMIT)
  tesselin_refuse("the payloads have ${payload_total} bytes together, more than the "
                  "${TESSELIN_PAYLOAD_LIMIT} bytes (1 GiB) a setup can carry")
endif()

# C string literals (delimiters and quotation marks escaped), for the configured header.
function(tesselin_c_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# Shell words in single quotes, for the shell-readable description: inside them only the
# single quote itself needs care.
function(tesselin_shell_word out value)
  string(REPLACE "'" "'\\''" value "${value}")
  set(${out} "'${value}'" PARENT_SCOPE)
endfunction()

# The registry keys, with the settings they are built from in angle brackets.
set(TESSELIN_HOST_VERSION_KEY_PATTERN
    "Software\\<TESSELIN_MAKER>\\${TESSELIN_HOST_KEY_READ}\\MainProgram")
set(TESSELIN_PLUGIN_KEY_PATTERN
    "Software\\<TESSELIN_MAKER>\\${TESSELIN_HOST_KEY_WRITE}\\Plugins\\<TESSELIN_PLUGIN_NAME>")
set(TESSELIN_HOST_UNINSTALL_KEY_PATTERN
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\<TESSELIN_HOST_NAME>")

# Sets `out` to the key of `pattern` with this build's names in it. Windows takes a key
# name of at most 255 characters, counted from the root key; the release exe is a 32-bit
# program, whose keys lie below "Software\WOW6432Node" on 64-bit Windows, so that is the
# longest form the key takes, and the one counted.
function(tesselin_registry_key out pattern)
  set(key "${pattern}")
  set(settings "")
  foreach(setting IN ITEMS TESSELIN_MAKER TESSELIN_PLUGIN_NAME TESSELIN_HOST_NAME)
    string(FIND "${key}" "<${setting}>" at)
    if(NOT at EQUAL -1)
      string(REPLACE "<${setting}>" "${${setting}}" key "${key}")
      list(APPEND settings ${setting})
    endif()
  endforeach()
  string(REGEX REPLACE "^Software\\\\" "HKEY_LOCAL_MACHINE\\\\Software\\\\WOW6432Node\\\\"
         longest "${key}")
  string(REGEX REPLACE "^Software\\\\" "HKEY_LOCAL_MACHINE\\\\Software\\\\WOW6432Node\\\\"
         shown "${pattern}")
  string(LENGTH "${longest}" length)
  if(length GREATER 255)
    list(LENGTH settings count)
    string(JOIN " and " names ${settings})
    set(verb "is")
    if(count GREATER 1)
      set(verb "are together")
    endif()
    tesselin_refuse("${names} ${verb} too long: the registry key ${shown} would have "
                    "${length} characters, more than the 255 that a key name may have")
  endif()
  set(${out} "${key}" PARENT_SCOPE)
endfunction()

# The versions' parts and what follows from the names and versions, set in the caller's
# scope, and the header package/description.h below `out_dir` that carries them into the
# program. The build's own description is made so; a test exe of another version (the
# Wine tests' variant) makes its own the same way.
macro(tesselin_describe_package out_dir)
  # The plugin's version is written into the version resource too, whose fields are 16
  # bits: narrower than the registry's 32-bit values.
  tesselin_parse_version(TESSELIN_VERSION 65535 TESSELIN_VERSION_HI TESSELIN_VERSION_LO)
  # The host's version is compared as signed 32-bit numbers, as the registry holds them.
  tesselin_parse_version(TESSELIN_LEAST_HOST_VERSION 2147483647
                         TESSELIN_LEAST_HOST_VERSION_HI TESSELIN_LEAST_HOST_VERSION_LO)
  set(TESSELIN_PLUGIN_DISPLAY_NAME "${TESSELIN_PLUGIN_NAME} V${TESSELIN_VERSION}")
  # The maker's key alone first, so that a maker's name too long for any key is named alone.
  tesselin_registry_key(TESSELIN_HOST_VERSION_KEY "${TESSELIN_HOST_VERSION_KEY_PATTERN}")
  tesselin_registry_key(TESSELIN_PLUGIN_KEY "${TESSELIN_PLUGIN_KEY_PATTERN}")
  tesselin_registry_key(TESSELIN_HOST_UNINSTALL_KEY "${TESSELIN_HOST_UNINSTALL_KEY_PATTERN}")
  # The manifest's assembly name: maker, plugin and "Setup", each word capitalised, dots
  # between, nothing but letters and digits inside.
  set(TESSELIN_ASSEMBLY_NAME "")
  foreach(part IN ITEMS "${TESSELIN_MAKER}" "${TESSELIN_PLUGIN_NAME}" "Setup")
    string(REGEX MATCHALL "[A-Za-z0-9]+" words "${part}")
    set(joined "")
    foreach(word IN LISTS words)
      string(SUBSTRING "${word}" 0 1 first)
      string(SUBSTRING "${word}" 1 -1 others)
      string(TOUPPER "${first}" first)
      string(APPEND joined "${first}${others}")
    endforeach()
    list(APPEND TESSELIN_ASSEMBLY_NAME "${joined}")
  endforeach()
  string(JOIN "." TESSELIN_ASSEMBLY_NAME ${TESSELIN_ASSEMBLY_NAME})
  foreach(item IN ITEMS PLUGIN_NAME PLUGIN_DISPLAY_NAME HOST_NAME MAKER HOST_UNINSTALL_KEY
                        HOST_VERSION_KEY PLUGIN_KEY TARGET_FILE1 TARGET_FILE2 DOWNLOAD_URL
                        HOMEPAGE_URL)
    tesselin_c_literal(TESSELIN_C_${item} "${TESSELIN_${item}}")
  endforeach()
  configure_file(${CMAKE_SOURCE_DIR}/src/package/description.h.in
                 ${out_dir}/package/description.h @ONLY)
  # The same for the scripts (tools/release, tools/run, tools/screenshots, the Wine tests'
  # harness), which `source` it, so that none of them writes a name or key out again.
  foreach(item IN ITEMS PLUGIN_NAME PLUGIN_DISPLAY_NAME HOST_NAME MAKER VERSION VERSION_HI
                        VERSION_LO LEAST_HOST_VERSION LEAST_HOST_VERSION_HI
                        LEAST_HOST_VERSION_LO HOST_KEY_READ HOST_KEY_WRITE HOST_UNINSTALL_KEY
                        HOST_VERSION_KEY PLUGIN_KEY TARGET_FILE1 TARGET_FILE2 DOWNLOAD_URL
                        HOMEPAGE_URL)
    tesselin_shell_word(TESSELIN_SH_${item} "${TESSELIN_${item}}")
  endforeach()
  configure_file(${CMAKE_SOURCE_DIR}/src/package/description.sh.in
                 ${out_dir}/package/description.sh @ONLY)
endmacro()

tesselin_describe_package(${CMAKE_BINARY_DIR}/generated)
