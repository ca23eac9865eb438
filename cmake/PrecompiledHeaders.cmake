# SPDX-License-Identifier: MIT
# Precompiled headers for the test programs: most of a test file's compile is GoogleTest's and Qt's
# headers. A precompiled header serves only compiles with the same flags, and a test's flags follow
# the Qt modules it reaches through its libraries, so the tests are grouped by those modules: the first
# test of a group precompiles the headers, the others reuse them.

# The Qt modules whose headers and flags `target` gets from the libraries it links, sorted, into `out`.
function(chromata_qt_modules target out)
    set(seen "")
    set(pending "")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
        list(APPEND pending ${direct})
    endif()
    while(pending)
        list(POP_FRONT pending item)
        # Only what is linked publicly carries flags; a private dependency of a static library is
        # linked, not compiled against.
        if(item MATCHES "^\\$<" OR NOT TARGET ${item} OR item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${item})
        get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
        if(next)
            list(APPEND pending ${next})
        endif()
    endwhile()
    list(FILTER seen INCLUDE REGEX "^Qt6::(Core|Gui|Widgets|Test|Charts|OpenGL|OpenGLWidgets)$")
    list(SORT seen)
    set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# The headers a test of the group with Qt modules `modules` precompiles: those most tests include.
function(chromata_test_headers modules out)
    set(headers <gtest/gtest.h> <algorithm> <array> <cstdint> <cstring> <functional> <memory> <optional>
        <string> <vector>)
    if("Qt6::Core" IN_LIST modules)
        list(APPEND headers <QByteArray> <QDir> <QFile> <QFileInfo> <QList> <QProcess> <QRegularExpression>
            <QString> <QStringList> <QTemporaryDir>)
    endif()
    if("Qt6::Gui" IN_LIST modules)
        list(APPEND headers <QColor> <QImage> <QImageReader>)
    endif()
    if("Qt6::Widgets" IN_LIST modules)
        list(APPEND headers <QAction> <QApplication> <QLabel> <QLineEdit> <QMenu> <QPushButton> <QSlider>
            <QWidget>)
    endif()
    if("Qt6::Test" IN_LIST modules)
        list(APPEND headers <QTest>)
    endif()
    set(${out} "${headers}" PARENT_SCOPE)
endfunction()

# Gives the test program `target` its group's precompiled headers, precompiling them for the first.
function(chromata_test_precompile target)
    chromata_qt_modules(${target} modules)
    string(REPLACE ";" "_" group "tests_${modules}")
    string(REPLACE "::" "" group "${group}")
    get_property(first GLOBAL PROPERTY CHROMATA_PCH_${group})
    if(first)
        target_precompile_headers(${target} REUSE_FROM ${first})
    else()
        chromata_test_headers("${modules}" headers)
        target_precompile_headers(${target} PRIVATE ${headers})
        set_property(GLOBAL PROPERTY CHROMATA_PCH_${group} ${target})
    endif()
endfunction()
