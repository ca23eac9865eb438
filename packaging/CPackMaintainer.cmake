# SPDX-License-Identifier: MIT
# Read by cpack before it writes the package (CPACK_PROJECT_CONFIG_FILE): the maintainer is whoever
# builds the package.
set(CHROMATA_MAINTAINER "${CPACK_CHROMATA_MAINTAINER}")
include("${CMAKE_CURRENT_LIST_DIR}/Maintainer.cmake")
set(CPACK_PACKAGE_CONTACT "${CHROMATA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CHROMATA_PACKAGE_MAINTAINER}")
