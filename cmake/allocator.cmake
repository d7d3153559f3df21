# The memory allocator of the program and of everything built on the engine.
#
# qpdf makes and frees millions of small objects while it reads and copies pages; with
# mimalloc a merge of many small files takes a fifth less time than with the C library's
# allocator, and a little less memory (the README's benchmark). PDFTOOL_ALLOCATOR chooses:
#   mimalloc  link mimalloc, which then serves every allocation of the process
#   system    the C library's (tuned at startup in pdf/process_tuning.cpp)
# The default is mimalloc where it is installed (Debian: libmimalloc-dev; vcpkg: mimalloc),
# else the system's, and configuring says which.
find_package(mimalloc QUIET)
if(mimalloc_FOUND)
    set(pdftool_allocator_default mimalloc)
else()
    set(pdftool_allocator_default system)
endif()
set(PDFTOOL_ALLOCATOR ${pdftool_allocator_default} CACHE STRING "mimalloc or system")
set_property(CACHE PDFTOOL_ALLOCATOR PROPERTY STRINGS mimalloc system)

add_library(pdftool_allocator INTERFACE)
if(PDFTOOL_ALLOCATOR STREQUAL "mimalloc")
    if(NOT mimalloc_FOUND)
        message(FATAL_ERROR "PDFTOOL_ALLOCATOR is mimalloc, but mimalloc is not installed")
    endif()
    # The shared library replaces malloc and free for the whole process once it is loaded
    # ahead of the C library; the static one would replace them only in this program's code.
    if(TARGET mimalloc)
        target_link_libraries(pdftool_allocator INTERFACE mimalloc)
    else()
        target_link_libraries(pdftool_allocator INTERFACE mimalloc-static)
    endif()
    target_compile_definitions(pdftool_allocator INTERFACE PDFTOOL_MIMALLOC)
elseif(NOT PDFTOOL_ALLOCATOR STREQUAL "system")
    message(FATAL_ERROR "PDFTOOL_ALLOCATOR must be mimalloc or system, not ${PDFTOOL_ALLOCATOR}")
endif()
message(STATUS "Memory allocator: ${PDFTOOL_ALLOCATOR}")
