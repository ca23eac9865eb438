# SPDX-License-Identifier: MIT
# Precompiled headers for the test programs, whose files parse GoogleTest's and Qt's headers each. A
# precompiled header serves only compiles with the same flags, and a test's flags follow the Qt modules
# it reaches through its libraries, so the tests are grouped by those modules.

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
        list(APPEND headers <QAction> <QApplication> <QComboBox> <QGroupBox> <QLabel> <QLineEdit> <QMenu>
            <QPushButton> <QSlider> <QWidget>)
    endif()
    if("Qt6::Test" IN_LIST modules)
        list(APPEND headers <QTest>)
    endif()
    set(${out} "${headers}" PARENT_SCOPE)
endfunction()

# Moc's file of `target` (in directory `dir`) holds nothing when the target has no Q_OBJECT, and then
# loading the precompiled headers would be most of its compile.
function(chromata_skip_moc_pch target dir)
    get_target_property(binary ${target} BINARY_DIR)
    set_source_files_properties(${binary}/${target}_autogen/mocs_compilation.cpp DIRECTORY ${dir}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Files `target` in the group of tests with its Qt modules; the groups get their headers when the
# tests' directory is done (chromata_precompile_test_groups), once it is known how many each has.
function(chromata_test_precompile target)
    chromata_qt_modules(${target} modules)
    string(REPLACE ";" "_" group "tests_${modules}")
    string(REPLACE "::" "" group "${group}")
    get_property(groups GLOBAL PROPERTY CHROMATA_PCH_GROUPS)
    if(NOT groups)
        cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL chromata_precompile_test_groups)
    endif()
    if(NOT group IN_LIST groups)
        set_property(GLOBAL APPEND PROPERTY CHROMATA_PCH_GROUPS ${group})
        set_property(GLOBAL PROPERTY CHROMATA_PCH_${group}_MODULES "${modules}")
    endif()
    set_property(GLOBAL APPEND PROPERTY CHROMATA_PCH_${group} ${target})
endfunction()

# Precompiling the headers takes about as long as parsing them for five files: a group of fewer test
# programs compiles them each, as before. In a group of more, the first precompiles, the others reuse.
function(chromata_precompile_test_groups)
    get_property(groups GLOBAL PROPERTY CHROMATA_PCH_GROUPS)
    foreach(group IN LISTS groups)
        get_property(targets GLOBAL PROPERTY CHROMATA_PCH_${group})
        list(LENGTH targets count)
        if(count LESS 5)
            continue()
        endif()
        get_property(modules GLOBAL PROPERTY CHROMATA_PCH_${group}_MODULES)
        chromata_test_headers("${modules}" headers)
        list(POP_FRONT targets first)
        target_precompile_headers(${first} PRIVATE ${headers})
        chromata_skip_moc_pch(${first} ${CMAKE_CURRENT_SOURCE_DIR})
        foreach(target IN LISTS targets)
            target_precompile_headers(${target} REUSE_FROM ${first})
            chromata_skip_moc_pch(${target} ${CMAKE_CURRENT_SOURCE_DIR})
        endforeach()
    endforeach()
endfunction()

# A library whose files each parse the same Qt and standard headers, most of their compile: `headers`
# precompiled once for all its files (moc's file left out, as for the tests).
function(chromata_library_precompile target)
    target_precompile_headers(${target} PRIVATE ${ARGN})
    get_target_property(dir ${target} SOURCE_DIR)
    chromata_skip_moc_pch(${target} ${dir})
endfunction()
