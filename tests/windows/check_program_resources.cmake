cmake_minimum_required(VERSION 3.25)
# Fails unless PROGRAM starts in SUBSYSTEM ("Windows GUI" or "Windows CUI")
# and carries the resources a Windows program is known by: a manifest that
# declares per-monitor DPI awareness, long paths and Common Controls 6, a
# version resource of VERSION, and an icon.
# cmake -DOBJDUMP=<objdump> -DWINDRES=<windres> -DPROGRAM=<exe> -DSUBSYSTEM=<name> -DVERSION=<x.y.z> -P check_program_resources.cmake
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
string(REGEX MATCH "Subsystem[\t ]+[0-9a-fA-F]+[\t ]+\\(([^)]*)\\)" subsystem "${headers}")
if(NOT CMAKE_MATCH_1 STREQUAL SUBSYSTEM)
  message(FATAL_ERROR "${PROGRAM} starts in the subsystem \"${CMAKE_MATCH_1}\", not \"${SUBSYSTEM}\"")
endif()

# windres reads the resources back out of the executable as a script.
execute_process(COMMAND ${WINDRES} -i ${PROGRAM} -O rc OUTPUT_VARIABLE resources RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${WINDRES} cannot read the resources of ${PROGRAM}")
endif()
set(wanted
  "RT_MANIFEST"
  "<dpiAware xmlns=\"\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\"\">true/pm</dpiAware>"
  "<dpiAwareness xmlns=\"\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\"\">PerMonitorV2, PerMonitor</dpiAwareness>"
  "<longPathAware xmlns=\"\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\"\">true</longPathAware>"
  "name=\"\"Microsoft.Windows.Common-Controls\"\" version=\"\"6.0.0.0\"\""
  "supportedOS Id=\"\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"\""
  "VERSIONINFO"
  "VALUE \"FileVersion\", \"${VERSION}\""
  "VALUE \"ProductVersion\", \"${VERSION}\""
  "VALUE \"ProductName\", \"pic2bmp\""
  "VALUE \"FileDescription\", \"pic2bmp"
  "VALUE \"LegalCopyright\", \"Copyright"
  "RT_GROUP_ICON")
foreach(text ${wanted})
  string(FIND "${resources}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the resources of ${PROGRAM} hold no ${text}")
  endif()
endforeach()
