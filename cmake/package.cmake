# Debian package of what `cmake --install` puts in place:
#   cpack --config <build dir>/CPackConfig.cmake
set(DUNEL_PACKAGE_MAINTAINER "dunel developers <dunel@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dunel)
set(CPACK_PACKAGE_VENDOR "dunel developers")
set(CPACK_PACKAGE_CONTACT "${DUNEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live red-component profile of one row of a video-capture picture")
set(CPACK_PACKAGE_DESCRIPTION
    "dunel watches a video-capture device (a V4L2 camera, or a built-in test pattern) and plots, \
as the frames arrive, the red component along one chosen row of the picture.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DUNEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# Libraries the binary links come from dpkg-shlibdeps; what Qt and GStreamer
# load at run time (the platform plugin, videotestsrc and videoconvert,
# v4l2src) it cannot see, nor the plotting library `dunel serve` hands to
# browsers from its installed files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, qt6-qpa-plugins, colord-data, libmosquitto1, libqt6httpserver6, libqt6websockets6, libjs-dygraphs, libcfitsio10")

include(CPack)
