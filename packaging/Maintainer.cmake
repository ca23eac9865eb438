# SPDX-License-Identifier: MIT
# The package's maintainer is whoever builds it, named as Debian's tools name them: CHROMATA_MAINTAINER
# ("Name <mail>") when the build was configured with it, else DEBFULLNAME and DEBEMAIL from the
# environment (DEBEMAIL may also hold "Name <mail>" alone). Read when the package is made, not when the
# build is configured, so the same build folder packages for whoever runs cpack.
# Sets CHROMATA_PACKAGE_MAINTAINER, or stops with a message naming the variables.
if(CHROMATA_MAINTAINER)
    set(CHROMATA_PACKAGE_MAINTAINER "${CHROMATA_MAINTAINER}")
elseif("$ENV{DEBEMAIL}" MATCHES "^[^<>]+ <[^<>@ ]+@[^<> ]+>$")
    set(CHROMATA_PACKAGE_MAINTAINER "$ENV{DEBEMAIL}")
elseif(NOT "$ENV{DEBFULLNAME}" STREQUAL "" AND "$ENV{DEBEMAIL}" MATCHES "^[^<>@ ]+@[^<> ]+$")
    set(CHROMATA_PACKAGE_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
    message(FATAL_ERROR
        "The package needs its maintainer, the person who builds it: set DEBFULLNAME and DEBEMAIL "
        "(e.g. DEBFULLNAME='Ada Lovelace' DEBEMAIL=ada@example.org), or configure with "
        "-DCHROMATA_MAINTAINER='Name <mail>'.")
endif()
if(NOT CHROMATA_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<> ]+>$")
    message(FATAL_ERROR "CHROMATA_MAINTAINER is '${CHROMATA_PACKAGE_MAINTAINER}', not 'Name <mail>'.")
endif()
