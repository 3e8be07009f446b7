# The one version of everything: project(... VERSION) in CMakeLists.txt.
# The version records of the program and the custom-action DLL, the
# program's manifest, the guide, the package names and the .msi's
# ProductVersion all take it from here.
#
# Four fields; the display form, in the version records' texts, the guide
# and the file names, gives the minor field two digits and the patch and
# tweak fields two each: 1.1.0.5 is "1.01.0005". So each version has its
# own name, and the names sort as the versions do.

if(NOT PROJECT_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$")
  message(FATAL_ERROR "project(${PROJECT_NAME} VERSION ${PROJECT_VERSION}): the version needs "
    "four fields of decimal digits without leading zeros, like 1.1.0.5.")
endif()
# Windows Installer takes a major field up to 255; the display form has two
# digits for each of the others.
if(PROJECT_VERSION_MAJOR GREATER 255 OR PROJECT_VERSION_MINOR GREATER 99
   OR PROJECT_VERSION_PATCH GREATER 99 OR PROJECT_VERSION_TWEAK GREATER 99)
  message(FATAL_ERROR "project(${PROJECT_NAME} VERSION ${PROJECT_VERSION}): the first field "
    "goes up to 255, the others up to 99.")
endif()

function(mivo_two_digits field out)
  math(EXPR padded "100 + ${field}")
  string(SUBSTRING "${padded}" 1 2 padded)
  set(${out} "${padded}" PARENT_SCOPE)
endfunction()
mivo_two_digits(${PROJECT_VERSION_MINOR} minor)
mivo_two_digits(${PROJECT_VERSION_PATCH} patch)
mivo_two_digits(${PROJECT_VERSION_TWEAK} tweak)

# 1.1.0.5
set(MIVO_VERSION "${PROJECT_VERSION}")
# 1.01.0005
set(MIVO_VERSION_DISPLAY "${PROJECT_VERSION_MAJOR}.${minor}.${patch}${tweak}")
# 1,1,0,5: a version record's binary fields.
string(REPLACE "." "," MIVO_VERSION_FIELDS "${PROJECT_VERSION}")

# For the resource files of both Windows binaries, and the manifest they
# embed.
set(MIVO_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file(${PROJECT_SOURCE_DIR}/src/win32/mivo_version.h.in
  ${MIVO_GENERATED_DIR}/mivo_version.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/win32/mivo_xls.manifest.in
  ${MIVO_GENERATED_DIR}/mivo_xls.manifest @ONLY)
# The guide names the package files.
configure_file(${PROJECT_SOURCE_DIR}/packaging/README-ja.txt
  ${PROJECT_BINARY_DIR}/packaging/README-ja.txt @ONLY)
# And so do the HTML guide's pages (packaging/guide/), each with the one
# style of them all written into it.
file(READ ${PROJECT_SOURCE_DIR}/packaging/guide/guide.css MIVO_GUIDE_STYLE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/packaging/guide/guide.css)
foreach(page ja en admin-ja admin-en)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/guide/${page}.html
    ${PROJECT_BINARY_DIR}/packaging/guide/${page}.html @ONLY)
endforeach()
# For scripts/package: the version and its display form, on one line.
file(WRITE ${PROJECT_BINARY_DIR}/version.txt "${MIVO_VERSION} ${MIVO_VERSION_DISPLAY}\n")
