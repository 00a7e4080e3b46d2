# GoogleTest for the Windows build, from Debian's sources, built with the
# same cross-compiler. Its tests run under the emulator (Wine), and are
# listed when ctest runs, so that configuring needs no Wine.
if(PIC2BMP_TESTS)
  set(PIC2BMP_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${PIC2BMP_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  include(GoogleTest)
  enable_testing()
endif()
