# The Debian package: `cpack -G DEB` in the build folder writes quillmere_<version>_<arch>.deb
# holding everything `cmake --install` puts in place, under /usr.
#
# Depends: the shared libraries the program, its library and the gateway link are worked
# out by dpkg-shlibdeps; the QML modules the screens import are loaded at run time, where
# dpkg-shlibdeps cannot see them, so they are named here. The reading fonts that Debian
# packages are recommended: a missing family falls back to the default font.

set(QM_PACKAGE_MAINTAINER "The Quillmere developers <maintainers@quillmere.app>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "The Quillmere developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reader for new research papers in economics")
set(CPACK_PACKAGE_DESCRIPTION
"Quillmere follows the newest articles of the economics journals you choose,
keeps them in a local SQLite database and lets you triage them: a list by
journal tier, a deck of cards, a timeline, favourites, a read bin, search,
watch words and export to BibTeX, RIS or CSV. It also reads NBER working
papers. The package holds the desktop program and quillmere-gateway, an HTTP
service that shares one cache of the journals' metadata among a group.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quillmere.app")
set(CPACK_PACKAGE_CONTACT "${QM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Release builds carry debug information; the package does not.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(QM_QML_MODULE_PACKAGES
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-dialogs
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick-shapes qml6-module-qt-labs-folderlistmodel)
list(JOIN QM_QML_MODULE_PACKAGES ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "fonts-roboto, fonts-open-sans, fonts-lato, fonts-noto-core, fonts-paratype, fonts-comic-neue, fonts-cabin, fonts-inter, fonts-manrope")

include(CPack)
