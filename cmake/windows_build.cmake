# The Windows build, cross-compiled with cmake/mingw-w64-x86_64.cmake. It
# names its sources one by one: the POSIX parts of the platform layer have
# Windows counterparts in src/platform/windows/, and the picture libraries the
# Linux decoders use are replaced there by the Windows Imaging Component.

# GoogleTest from Debian's sources, built with the same compiler.
if(PIC2BMP_TESTS)
  set(PIC2BMP_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${PIC2BMP_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  include(GoogleTest)
  enable_testing()
endif()

# pic2bmp_windows_test(<name> <sources>... LIBS <libraries>...)
function(pic2bmp_windows_test name)
  if(NOT PIC2BMP_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Listed when ctest runs, through the emulator, so that configuring needs no Wine.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}." NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60)
endfunction()

set(src ${PROJECT_SOURCE_DIR}/src)

add_library(pic2bmp_core STATIC
  ${src}/platform/byte_source.cc
  ${src}/platform/error.cc
  ${src}/platform/numeric_value.cc
  ${src}/platform/run_time.cc
  ${src}/platform/text.cc
  ${src}/platform/formats/bmp_decoder.cc
  ${src}/platform/formats/picture_size.cc
  ${src}/platform/imaging/canvas.cc
  ${src}/platform/imaging/composite.cc
  ${src}/platform/imaging/resample.cc
  ${src}/commandline/command_line_fields.cc)
target_include_directories(pic2bmp_core PUBLIC ${src})

add_subdirectory(src/platform/windows)

add_executable(pic2bmp ${src}/platform/windows/main.cc)
target_link_libraries(pic2bmp PRIVATE pic2bmp_windows)
target_compile_definitions(pic2bmp PRIVATE PIC2BMP_VERSION="${PROJECT_VERSION}")
set_target_properties(pic2bmp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

if(PIC2BMP_TESTS)
  set(tests ${PROJECT_SOURCE_DIR}/tests)
  add_library(pic2bmp_test_support STATIC
    ${tests}/support/decode_all.cc
    ${tests}/support/encode_bmp.cc
    ${tests}/support/rgba_image.cc)
  target_include_directories(pic2bmp_test_support PUBLIC ${src} ${tests} ${PROJECT_SOURCE_DIR})
  target_link_libraries(pic2bmp_test_support PUBLIC pic2bmp_windows)

  pic2bmp_windows_test(portable_test
    ${src}/platform/text_test.cc
    ${src}/platform/numeric_value_test.cc
    ${src}/platform/bitmap_test.cc
    ${src}/commandline/command_line_fields_test.cc
    ${src}/platform/formats/bmp_decoder_test.cc
    ${src}/platform/imaging/composite_test.cc
    ${src}/platform/imaging/canvas_test.cc
    ${src}/platform/imaging/resample_test.cc
    LIBS pic2bmp_test_support)

  add_subdirectory(tests/windows)
endif()
