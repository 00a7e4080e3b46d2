# The two Windows executables' own parts: the subsystem each starts in, and
# the resources (manifest, icon, version) that windres links into both.
#
# pic2bmp.exe is a Windows-subsystem program: a calling program with no
# console sees nothing of it but the window mode's window, and its one-line
# reports still reach a standard error that a caller hands it. pic2bmp.com
# is the same program in the console subsystem, for a person at cmd.exe:
# cmd.exe finds it first for "pic2bmp", waits for it, shows its reports and
# sets %ERRORLEVEL%, none of which it does for a Windows-subsystem program.

enable_language(RC)

set(PIC2BMP_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
string(REPLACE "." "," PIC2BMP_VERSION_COMMAS ${PIC2BMP_VERSION_QUAD})
set(PIC2BMP_MANIFEST ${PROJECT_BINARY_DIR}/pic2bmp.manifest)
set(PIC2BMP_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/pic2bmp.ico)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/pic2bmp.manifest.in ${PIC2BMP_MANIFEST} @ONLY)

# pic2bmp_windows_resources(<target> <file name> <description>)
function(pic2bmp_windows_resources target PIC2BMP_FILE_NAME PIC2BMP_FILE_DESCRIPTION)
  set(script ${PROJECT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/pic2bmp.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
  # windres reads the manifest and the icon; CMake does not see that.
  set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS "${PIC2BMP_MANIFEST};${PIC2BMP_ICON}")
  # The linker's map, <file name>.map, names every archive member and object
  # the program holds: scripts/package-windows checks that each has its
  # notice in the zip.
  target_link_options(${target} PRIVATE LINKER:-Map=${PROJECT_BINARY_DIR}/${PIC2BMP_FILE_NAME}.map)
endfunction()

# The LGPL libraries (libheif.dll, libde265.dll, cross-built by
# scripts/build-windows-libraries into bin/) are never linked into the
# programs: the HEIC decoder loads libheif.dll from beside the executable
# when the first HEIC comes, so that a user can put builds of their own in
# their place and a PNG conversion loads neither. Each build copies them
# beside the programs, and beside the test programs that decode HEIC.
file(GLOB PIC2BMP_LGPL_LIBRARIES ${PIC2BMP_WINDOWS_LIBRARIES}/bin/*.dll)
set(lgpl_copies)
foreach(folder ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/src/codecs ${PROJECT_BINARY_DIR}/tests
    ${PROJECT_BINARY_DIR}/tests/windows)
  foreach(library ${PIC2BMP_LGPL_LIBRARIES})
    get_filename_component(name ${library} NAME)
    add_custom_command(OUTPUT ${folder}/${name} COMMAND ${CMAKE_COMMAND} -E copy ${library} ${folder}/${name}
      DEPENDS ${library} COMMENT "Copying ${name} beside the programs of ${folder}")
    list(APPEND lgpl_copies ${folder}/${name})
  endforeach()
endforeach()
add_custom_target(pic2bmp_lgpl_libraries ALL DEPENDS ${lgpl_copies})
