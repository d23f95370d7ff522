# `make package`: a Debian package of what `make install` installs. Its
# dependencies are read from the binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VENDOR "Quillon developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "test program for a mobile-device transfer component")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillon drives the Tessaro mobile-device transfer component through one dialog
window: a tester detects phones, media players and memory cards by connection
type, connects to them, browses their storage, copies files both ways and sends
files, while the window shows every operation, its phase and its progress.
.
The package holds the program, the component (registered system-wide), the
shared COM runtime it is written in, and quillon-regsvr to register other
builds of the component.")
# The registration names the installed library by its absolute path, so the
# package installs where the build was configured to.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillon maintainers <maintainers@quillon.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shared COM runtime is the package's own, found through the RUNPATH.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CMAKE_BINARY_DIR}/platform/com")
# The window draws text: with no font at all it will not open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")
set(CPACK_STRIP_FILES ON)
include(CPack)
