# Fails unless the folders of the engine's own parts (pdf/detail/) depend on one another one
# way only: each folder includes headers of its own and of the folders below it, never of one
# beside or above it.
#   objects   qpdf's objects, errors and warnings, worked with
#   copying   the page tree, and what comes along with pages: resources, forms, links,
#             bookmarks, the tag structure
#   reading   an input: its file, passwords, protection, signatures, its pages
#   document  what a new document takes over beyond its pages, and its identical streams
#   writing   writing and reading back a new file
#   cmake -DSOURCE_DIR=<checkout> -P tools/check_engine_layers.cmake
cmake_minimum_required(VERSION 3.21)
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not given")
endif()
# Each folder with the folders it may include.
set(below_objects "")
set(below_copying objects)
set(below_reading objects copying)
set(below_document objects copying reading)
set(below_writing objects copying reading)
set(folders objects copying reading document writing)

file(GLOB entries RELATIVE ${SOURCE_DIR}/pdf/detail ${SOURCE_DIR}/pdf/detail/*)
foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${SOURCE_DIR}/pdf/detail/${entry} AND NOT entry IN_LIST folders)
        message(FATAL_ERROR "pdf/detail/${entry}/ is no folder this check knows: place it")
    endif()
endforeach()
set(checked 0)
foreach(folder IN LISTS folders)
    file(GLOB files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/pdf/detail/${folder}/*.h
         ${SOURCE_DIR}/pdf/detail/${folder}/*.cpp)
    foreach(file IN LISTS files)
        math(EXPR checked "${checked} + 1")
        file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "#include \"pdf/detail/[a-z_]+/")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE ".*#include \"pdf/detail/([a-z_]+)/.*" "\\1" other "${line}")
            if(NOT other STREQUAL folder AND NOT other IN_LIST below_${folder})
                message(FATAL_ERROR "${file} includes a header of pdf/detail/${other}/, which "
                                    "pdf/detail/${folder}/ may not depend on: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()
message(STATUS "${checked} files of pdf/detail/ include only their own folder's and those below")
