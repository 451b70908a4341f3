; The installer a user would build instead of ours: NSIS 3 with Modern UI 2 (welcome,
; install files, finish), stored without compression, that checks the same host entry,
; installs the same two files into the host's folder and writes the same five values.
;   makensis -DPAYLOAD1=FILE -DPAYLOAD2=FILE -DOUTFILE=EXE [-DTARGET=x86-unicode] \
;            -DPLUGIN_DISPLAY_NAME=... -DHOST_NAME=... -DHOST_KEY=... -DVERSION_KEY=... \
;            -DPLUGIN_KEY=... -DTARGET1=... -DTARGET2=... -DVERSION_HI=... -DVERSION_LO=... \
;            -DLEAST_HOST=... -DLEAST_HOST_HI=... -DLEAST_HOST_LO=... setup.nsi
; The names, keys and versions are the package description's (bench/run passes them).
; A 32-bit (x86-unicode) installer reads and writes the 32-bit registry view, as our i686
; exe does; the default, amd64-unicode, is the x86_64 twin's match.
Unicode true
!ifndef TARGET
  !define TARGET amd64-unicode
!endif
Target ${TARGET}
SetCompress off
RequestExecutionLevel admin

!include MUI2.nsh

!macro REQUIRE NAME
  !ifndef ${NAME}
    !error "${NAME} is not defined: bench/run passes it from the package description"
  !endif
!macroend
!insertmacro REQUIRE PLUGIN_DISPLAY_NAME
!insertmacro REQUIRE HOST_NAME
!insertmacro REQUIRE HOST_KEY
!insertmacro REQUIRE VERSION_KEY
!insertmacro REQUIRE PLUGIN_KEY
!insertmacro REQUIRE TARGET1
!insertmacro REQUIRE TARGET2
!insertmacro REQUIRE VERSION_HI
!insertmacro REQUIRE VERSION_LO
!insertmacro REQUIRE LEAST_HOST
!insertmacro REQUIRE LEAST_HOST_HI
!insertmacro REQUIRE LEAST_HOST_LO

Name "${PLUGIN_DISPLAY_NAME}"
; The window title the benchmark's stopwatch looks for, as it does for our setup.
Caption "Install"
OutFile "${OUTFILE}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

; The host in its least version or later, installed where its uninstall entry says.
Function .onInit
  ReadRegStr $INSTDIR HKLM "${HOST_KEY}" "SourceDirectory"
  ReadRegDWORD $0 HKLM "${VERSION_KEY}" "VersionHi"
  ReadRegDWORD $1 HKLM "${VERSION_KEY}" "VersionLo"
  StrCmp $INSTDIR "" no_host
  IntCmp $0 ${LEAST_HOST_HI} 0 no_host ok
  IntCmp $1 ${LEAST_HOST_LO} ok no_host ok
no_host:
  MessageBox MB_ICONSTOP "${HOST_NAME} ${LEAST_HOST} or later is not installed." /SD IDOK
  Abort
ok:
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  File "/oname=${TARGET1}" "${PAYLOAD1}"
  File "/oname=${TARGET2}" "${PAYLOAD2}"
  WriteRegStr HKLM "${PLUGIN_KEY}" "SourceFile1" "$INSTDIR\${TARGET1}"
  WriteRegStr HKLM "${PLUGIN_KEY}" "SourceFile2" "$INSTDIR\${TARGET2}"
  WriteRegStr HKLM "${PLUGIN_KEY}" "pluginName" "${PLUGIN_DISPLAY_NAME}"
  WriteRegDWORD HKLM "${PLUGIN_KEY}" "VersionPlgnHi" ${VERSION_HI}
  WriteRegDWORD HKLM "${PLUGIN_KEY}" "VersionPlgnLo" ${VERSION_LO}
SectionEnd
