# Signs a built exe in place with an Authenticode signature (osslsigncode).
#   cmake -DEXE=file -DOSSLSIGNCODE=tool (-DPKCS12=file | -DCERT=file -DKEY=file)
#         [-DPASSWORD_FILE=file] [-DTIME=unix-time] [-DTIMESTAMP_URL=url]
#         [-DDESCRIPTION=text] [-DURL=url] -P sign_exe.cmake
# The key's password comes from PASSWORD_FILE or else from the environment variable
# TESSELIN_SIGN_PASSWORD, and reaches osslsigncode through a file or a pipe: never
# through a command line, which other users can read and build logs record.
# Signing time: TIME, else SOURCE_DATE_EPOCH, else now. RSA signatures of the same bytes
# with the same key and time are the same bytes, so a fixed time signs reproducibly; a
# time-stamping server's countersignature cannot be.
set(args sign -h sha256)
if(DESCRIPTION)
  list(APPEND args -n "${DESCRIPTION}")
endif()
if(URL)
  list(APPEND args -i "${URL}")
endif()
if(PKCS12)
  list(APPEND args -pkcs12 "${PKCS12}")
else()
  list(APPEND args -certs "${CERT}" -key "${KEY}")
endif()
if(NOT TIME AND DEFINED ENV{SOURCE_DATE_EPOCH})
  set(TIME "$ENV{SOURCE_DATE_EPOCH}")
endif()
if(TIME)
  list(APPEND args -time "${TIME}")
endif()
if(TIMESTAMP_URL)
  list(APPEND args -ts "${TIMESTAMP_URL}")
endif()

# Into a file beside the exe, then over it: a failed signing leaves no half-signed exe.
set(signed "${EXE}.signing")
file(REMOVE "${signed}")
if(PASSWORD_FILE)
  execute_process(COMMAND "${OSSLSIGNCODE}" ${args} -readpass "${PASSWORD_FILE}"
                          -in "${EXE}" -out "${signed}"
                  RESULT_VARIABLE result)
elseif(DEFINED ENV{TESSELIN_SIGN_PASSWORD})
  # printf is the shell's own, so the password is in no process's arguments either.
  # (/dev/stdin rather than "-": osslsigncode reads "-" as standard input only since 2.9.)
  execute_process(COMMAND sh -c "printf '%s' \"$TESSELIN_SIGN_PASSWORD\""
                  COMMAND "${OSSLSIGNCODE}" ${args} -readpass /dev/stdin
                          -in "${EXE}" -out "${signed}"
                  RESULTS_VARIABLE results)
  list(GET results 1 result)
else()
  execute_process(COMMAND "${OSSLSIGNCODE}" ${args} -in "${EXE}" -out "${signed}"
                  RESULT_VARIABLE result)
endif()

if(NOT result EQUAL 0 OR NOT EXISTS "${signed}")
  file(REMOVE "${signed}")
  # Gone, so that the next build links and signs again instead of taking the unsigned
  # exe for finished. (make deletes it anyway, Ninja would not.)
  file(REMOVE "${EXE}")
  message(FATAL_ERROR "signing ${EXE} failed (osslsigncode: ${result})")
endif()
file(RENAME "${signed}" "${EXE}")
