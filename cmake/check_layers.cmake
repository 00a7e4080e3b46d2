cmake_minimum_required(VERSION 3.25)
# Refuses an #include of src/ that goes up the layers or sideways between
# folders that must not know each other. Run as
#   cmake -DSOURCE_DIR=<src> -P check_layers.cmake
# Tests (*_test.cc, test_main.cc) may include anything.
#
# Each folder may include itself and the folders listed for it; a folder not
# listed may include nothing of src/ but itself. The longest matching folder
# counts, so window/qt and window/win32 are layers of their own above window.
# The layers above the platform see its services, never one system's
# implementation of them (platform/posix, platform/windows).
set(allowed_window_qt       window conversion render form imaging codecs commandline platform)
set(allowed_window_win32    window conversion render form imaging codecs commandline platform)
set(allowed_window          conversion render form imaging codecs commandline platform)
set(allowed_conversion      render form imaging codecs commandline platform)
set(allowed_render          imaging codecs platform)
set(allowed_form            platform)
set(allowed_imaging         codecs platform)
set(allowed_codecs          platform)
set(allowed_commandline     platform)
set(allowed_platform_posix    platform)
set(allowed_platform_windows  platform)
set(allowed_platform          )
set(allowed_main            window conversion render form imaging codecs commandline platform)
set(layers window/qt window/win32 window conversion render form imaging codecs commandline
    platform/posix platform/windows platform)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: SOURCE_DIR is not set")
endif()

# The layer of a path below src/ ("window/qt/form_window.cc" -> window/qt).
function(layer_of path out)
  if(path STREQUAL "main.cc")
    set(${out} main PARENT_SCOPE)
    return()
  endif()
  foreach(layer ${layers})
    string(LENGTH "${layer}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${layer}/")
      set(${out} ${layer} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cc ${SOURCE_DIR}/*.h)
set(violations)
foreach(source ${sources})
  if(source MATCHES "(_test\\.cc|/test_main\\.cc)$")
    continue()
  endif()
  layer_of("${source}" from)
  if(from STREQUAL "")
    list(APPEND violations "${source}: in no layer")
    continue()
  endif()
  string(REPLACE "/" "_" key "${from}")
  set(may ${from} ${allowed_${key}})
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
    if(NOT EXISTS ${SOURCE_DIR}/${included})
      list(APPEND violations "${source}: includes \"${included}\", which is not in src/")
      continue()
    endif()
    layer_of("${included}" to)
    if(NOT to IN_LIST may)
      list(APPEND violations "${source}: ${from} may not include ${to} (\"${included}\")")
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes against the layers:\n  ${text}")
endif()
