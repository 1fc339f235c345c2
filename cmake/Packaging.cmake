# The Debian package: `cpack -G DEB` in the build tree makes verbanel_<version>_<arch>.deb of what
# `cmake --install` installs, into /usr.

set(VERBANEL_PACKAGE_MAINTAINER "The Verbanel developers <maintainers@verbanel.invalid>"
    CACHE STRING "The Debian package's maintainer, as \"Name <address>\"")

# The package's documentation folder: a machine-readable copyright file made from LICENSE, and
# the changelog. Debian wants both of every package.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/verbanel)

file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$" found "${license}")
if(NOT found)
  message(FATAL_ERROR "LICENSE: no \"Copyright (c)\" line before the licence text")
endif()
set(VERBANEL_COPYRIGHT "${CMAKE_MATCH_1}")
# A copyright file's licence text: every line indented by one space, an empty one as " .".
string(REPLACE "\n\n" "\n.\n" VERBANEL_LICENSE_TEXT "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " VERBANEL_LICENSE_TEXT " ${VERBANEL_LICENSE_TEXT}")
configure_file(packaging/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)

# The changelog's newest entry names the version being packaged; an old one fails here rather
# than in a package that contradicts itself.
file(STRINGS packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^verbanel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: its first entry is not for ${PROJECT_VERSION}")
endif()
find_program(GZIP gzip REQUIRED)
set(changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
# -n: no name or time stamp inside, so that the same changelog gives the same bytes.
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog
          ${PROJECT_BINARY_DIR}/packaging/changelog
  COMMAND ${GZIP} -9nf ${PROJECT_BINARY_DIR}/packaging/changelog
  DEPENDS packaging/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(verbanel_changelog ALL DEPENDS ${changelog_gz})

install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${changelog_gz} DESTINATION ${doc_dir})

set(CPACK_PACKAGE_NAME verbanel)
set(CPACK_PACKAGE_VENDOR "The Verbanel developers")
set(CPACK_PACKAGE_CONTACT "${VERBANEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/verbanel/verbanel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "checker for serial PPM interfaces of RC transmitters")
set(CPACK_PACKAGE_DESCRIPTION
    [=[
Verbanel checks a serial PPM interface: the small adapter that reads a
radio-control transmitter's PPM signal (up to eight channels) and streams the
channel positions to a PC's serial port. It shows every channel live, with the
lowest and highest value since calibration and the percentage of that range,
both sticks as dots, and a warning when the signal is lost. The status line
tells how the link fares: frames a second, frame intervals, dropouts and stray
bytes.

The package also holds verbanel-sim, an interface simulator on a
pseudo-terminal for trying Verbanel without hardware or for replaying a
captured link, and verbanel-log, which prints the decoded frames of a port,
file or pipe as CSV or the link's figures, captures a link for replay, and
finds which serial port the interface is on.
]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# dpkg-shlibdeps works out the libraries' packages and versions from the programs themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
