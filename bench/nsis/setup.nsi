; The installer a user would build instead of ours: NSIS 3 with Modern UI 2 (welcome,
; install files, finish), stored without compression, that checks the same host entry,
; installs the same two files into the host's folder and writes the same five values.
;   makensis -DPAYLOAD1=FILE -DPAYLOAD2=FILE -DOUTFILE=EXE [-DTARGET=x86-unicode] setup.nsi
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

Name "Tesselin converter V2.0"
; The window title the benchmark's stopwatch looks for, as it does for our setup.
Caption "Install"
OutFile "${OUTFILE}"

!define HOST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Fennick"
!define VERSION_KEY "Software\Torvane\fenkit\MainProgram"
!define PLUGIN_KEY "Software\Torvane\FenKit\Plugins\Tesselin converter"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

; Fennick 1.53 or later, installed where its uninstall entry says.
Function .onInit
  ReadRegStr $INSTDIR HKLM "${HOST_KEY}" "SourceDirectory"
  ReadRegDWORD $0 HKLM "${VERSION_KEY}" "VersionHi"
  ReadRegDWORD $1 HKLM "${VERSION_KEY}" "VersionLo"
  StrCmp $INSTDIR "" no_host
  IntCmp $0 1 0 no_host ok
  IntCmp $1 53 ok no_host ok
no_host:
  MessageBox MB_ICONSTOP "Fennick 1.53 or later is not installed." /SD IDOK
  Abort
ok:
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  File "/oname=Tesselin.plgn" "${PAYLOAD1}"
  File "/oname=Tesselin.chm" "${PAYLOAD2}"
  WriteRegStr HKLM "${PLUGIN_KEY}" "SourceFile1" "$INSTDIR\Tesselin.plgn"
  WriteRegStr HKLM "${PLUGIN_KEY}" "SourceFile2" "$INSTDIR\Tesselin.chm"
  WriteRegStr HKLM "${PLUGIN_KEY}" "pluginName" "Tesselin converter V2.0"
  WriteRegDWORD HKLM "${PLUGIN_KEY}" "VersionPlgnHi" 2
  WriteRegDWORD HKLM "${PLUGIN_KEY}" "VersionPlgnLo" 0
SectionEnd
