cmake_minimum_required(VERSION 3.25)
# Fails unless PROGRAM imports DLLs that every Windows has, and nothing else:
# the executable must run when copied alone into any folder. Nor may it
# import the system's imaging component: pictures are read by the decoders
# and libraries linked in, the same as on Linux.
# cmake -DOBJDUMP=<objdump> -DPROGRAM=<exe> -P check_imports.cmake
set(system_libraries
  advapi32 comctl32 comdlg32 gdi32 gdiplus kernel32 msvcrt ole32 oleaut32 shell32 shlwapi user32 uxtheme)
set(system_decoders windowscodecs)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "no imports found in ${PROGRAM}: objdump's output has changed?")
endif()
set(foreign)
foreach(import ${imports})
  string(REGEX REPLACE "^DLL Name: ([^ ]+)\\.[dD][lL][lL] *$" "\\1" name "${import}")
  string(TOLOWER "${name}" name)
  if(name IN_LIST system_decoders)
    message(FATAL_ERROR "imports ${name}: the system's decoders, where the program's own must read pictures")
  endif()
  # The C run time's API sets (api-ms-win-crt-*) belong to the system too.
  if(NOT name IN_LIST system_libraries AND NOT name MATCHES "^api-ms-win-")
    list(APPEND foreign ${name})
  endif()
  message(STATUS "imports ${name}")
endforeach()
if(foreign)
  message(FATAL_ERROR "imports libraries that are not part of Windows: ${foreign}")
endif()
