# The Debian package: `cpack -G DEB` in the build folder makes strrep_<version>_<arch>.deb
# with the stripped program in /usr/bin, the gzipped manual page and the copyright file.
# The stripped program still passes its self-check, which covers only what a strip keeps.

set(CPACK_GENERATOR DEB)
# The program alone: the library, its header and the Python module are installed by
# `cmake --install`, not packaged here.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL program)
set(CPACK_PACKAGE_NAME strrep)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "strrep maintainers <maintainers@users.noreply.c-seed-c9232973.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy a file with every search string of a pair file replaced")
# The lines after the summary (CPACK_PACKAGE_DESCRIPTION_SUMMARY), each shorter than 80
# characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "strrep copies a source file to a destination file, byte for byte, with\n"
  "every search string of a pair file replaced by its replacement string.\n"
  "Letters A to Z match without regard to case, the longest search string\n"
  "wins, and every byte value passes through. A file given as both source\n"
  "and destination is edited in place.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A Debian package names its licence only in its copyright file (doc/copyright, MIT);
# the generators that show or record one take it from these.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
include(CPack)
