# SPDX-License-Identifier: MIT
# Debian's hardening flags, as dpkg-buildflags gives them to every package Debian builds: fortified
# library calls (_FORTIFY_SOURCE), the stack protector, format checks and read-only relocations, for
# every program, library and test of the build. DEB_BUILD_MAINT_OPTIONS chooses more or fewer, as for
# any Debian package (e.g. hardening=+all). The optimisation and debug flags stay the build type's, and
# the build's paths are kept out of the package by the build itself, not by a prefix map of the folder
# cmake was run from.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
    message(STATUS "dpkg-buildflags not found: built without Debian's hardening flags")
    return()
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g|O.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
    if(kind STREQUAL LDFLAGS)
        add_link_options(${flags})
    else()
        add_compile_options(${flags})
    endif()
    list(JOIN flags " " shown)
    message(STATUS "Debian's ${kind}: ${shown}")
endforeach()
