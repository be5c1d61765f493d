# The Debian package: `cpack -G DEB` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr (scripts/package does both, from a clean clone). The
# package's dependencies are computed by dpkg-shlibdeps from the libraries the installed
# programs link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenza)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quenza")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Batch video and audio converter")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quenza developers <developers@quenzavideo.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.quenzavideo.com/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The first line of the package's description is the summary above; this is the rest
# (CPack indents it, and an empty line separates paragraphs).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quenza Video Converter converts a list of video and audio files into the
format of one output profile (devices, general video and audio formats),
with frame size, codecs, rates, cropping, trimming, picture adjustments and
watermarks, showing each file's progress with a live picture.

The package holds the desktop application quenza, the command-line converter
quenza-convert and the player quenza-play.")
include(CPack)
