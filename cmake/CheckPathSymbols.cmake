# SPDX-License-Identifier: MIT
# Checks that each vector path's object (a file named *Baseline, *Avx2 or *Avx512) defines one symbol
# the linker sees, its entry: anything else it defines (an inline function, a template's instance) the
# linker may take from the path built for another processor, and run it where that unit is missing.
# cmake -DNM=nm -DOBJECTS="a.o;b.o;..." -P CheckPathSymbols.cmake
set(checked 0)
foreach(object IN LISTS OBJECTS)
    if(NOT object MATCHES "(Baseline|Avx2|Avx512)\\.cpp\\.o$")
        continue()
    endif()
    execute_process(COMMAND ${NM} --defined-only --extern-only -C ${object}
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${NM} could not read ${object}")
    endif()
    string(STRIP "${symbols}" symbols)
    string(REPLACE "\n" ";" symbols "${symbols}")
    # The exception handling's reference to its personality routine is data, the same in every file.
    list(FILTER symbols EXCLUDE REGEX " DW\\.ref\\.")
    list(LENGTH symbols count)
    if(NOT count EQUAL 1)
        list(JOIN symbols "\n  " shown)
        message(FATAL_ERROR "${object} defines ${count} symbols for the linker, not its entry alone:\n  ${shown}")
    endif()
    math(EXPR checked "${checked} + 1")
endforeach()
if(checked EQUAL 0)
    message(FATAL_ERROR "no vector path's object among the objects given")
endif()
message(STATUS "${checked} vector paths' objects each define their entry alone")
