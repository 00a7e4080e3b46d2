# The Debian packages, written by CPack's DEB generator (scripts/package):
# pic2bmp, the program with its decoder modules, its manual page and documents;
# and pic2bmp-window, the Qt window module, apart so that a machine that only
# converts needs no Qt. Each package's Depends comes from the shared
# libraries its files link (dpkg-shlibdeps).

# Debian wants the manual page and changelog compressed with gzip -9n, the
# same bytes from every build.
function(pic2bmp_gzip source output)
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${output} COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
pic2bmp_gzip(${packaging}/changelog ${PROJECT_BINARY_DIR}/changelog.gz)
set(packages program pic2bmp)
if(PIC2BMP_WINDOW)
  list(APPEND packages window pic2bmp-window)
endif()
set(components)
while(packages)
  list(POP_FRONT packages component package)
  list(APPEND components ${component})
  install(FILES ${packaging}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  string(TOUPPER ${component} name)
  set(CPACK_DEBIAN_${name}_PACKAGE_NAME ${package})
endwhile()

# The program links libjpeg statically, which lintian takes for a copy of
# the library's code; the override says why.
install(FILES ${packaging}/pic2bmp.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
  RENAME pic2bmp COMPONENT program)

set(manual_page ${PROJECT_SOURCE_DIR}/doc/pic2bmp.1)
if(EXISTS ${manual_page})
  pic2bmp_gzip(${manual_page} ${PROJECT_BINARY_DIR}/pic2bmp.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/pic2bmp.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pic2bmp)
set(CPACK_PACKAGE_VENDOR "the pic2bmp developers")
# The project takes its bug reports in its repository (the README's
# "Reporting bugs") and reads no mail, so the contact is a name under the
# reserved .invalid domain, where no one else's mail server gets them. The
# same contact is in packaging/changelog and packaging/copyright, which
# scripts/package checks.
set(CPACK_PACKAGE_CONTACT "pic2bmp developers <bugs@pic2bmp.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "turns one picture into an opaque Windows bitmap
pic2bmp converts a PNG (or a JPEG, GIF, BMP, ICO, CUR, TIFF, WebP, AVIF,
HEIC, JPEG XL, JPEG 2000, PNM, PAM, QOI or TGA) drawn over a background
colour, or a JPEG, BMP, GIF, ICO, CUR or PNM at its own size with its
pixels untouched, into tmpPic.bmp beside the source picture. Another
program starts it with a keyword command line (/sport /filePNG /fileJPG
/back); it writes the bitmap and ends, showing nothing.
.
The window that a command line naming no picture opens is in the package
pic2bmp-window.")
set(CPACK_COMPONENT_WINDOW_DESCRIPTION "window of pic2bmp, to convert a picture by hand
The Qt window that pic2bmp opens when its command line names no picture:
browse for a picture, preview it, pick the background colour and save the
bitmap. pic2bmp loads it only to show the window, so conversions never load
Qt.")
set(CPACK_COMPONENT_WINDOW_DEPENDS program)

include(CPack)
