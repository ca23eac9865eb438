# SPDX-License-Identifier: MIT
# Installs the Debian changelog of the package's version, signed by whoever builds the package; run by
# cpack's install of the "Debian" component. Expects CHROMATA_MAINTAINER, CHROMATA_DEBIAN_VERSION,
# PROJECT_VERSION, CHROMATA_RELEASE_DATE_RFC2822, CHROMATA_CHANGELOG_IN, CHROMATA_CHANGELOG_OUT and
# CHROMATA_DOCDIR.
include("${CMAKE_CURRENT_LIST_DIR}/Maintainer.cmake")
configure_file("${CHROMATA_CHANGELOG_IN}" "${CHROMATA_CHANGELOG_OUT}" @ONLY)
# Compressed as Debian keeps changelogs: gzip -9n, no name and no time stamp.
execute_process(COMMAND gzip -9nf "${CHROMATA_CHANGELOG_OUT}" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "gzip could not compress ${CHROMATA_CHANGELOG_OUT}")
endif()
file(INSTALL "${CHROMATA_CHANGELOG_OUT}.gz" DESTINATION "${CMAKE_INSTALL_PREFIX}/${CHROMATA_DOCDIR}")
