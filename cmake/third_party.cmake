# THIRD-PARTY-NOTICES.txt: the libraries this build ships (cmake/third_party_libraries.cmake,
# one row each) with their versions, licences, where their source is, and their licence
# texts. Made when configuring, installed next to LICENSE (so it is in the zip, the
# installation folder and the Linux installation), and shown by the installer.
#
# The versions come from the Debian packages the build uses: the Linux build links them, and
# the Windows toolchain (scripts/windows.sh) is cross-built from their very source packages.

set(pdftool_notices "${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
set(pdftool_notices_rows "")
set(pdftool_notices_texts "")
set(pdftool_notices_common "")

find_program(PDFTOOL_DPKG_QUERY dpkg-query NO_CMAKE_FIND_ROOT_PATH)

function(pdftool_third_party)
    cmake_parse_arguments(PARSE_ARGV 0 row "" "NAME;WHEN;PACKAGE;COPYRIGHT;LICENCE;BUILT"
                          "TEXTS;FILES")
    cmake_language(EVAL CODE "
        if(${row_WHEN})
            set(shipped TRUE)
        else()
            set(shipped FALSE)
        endif()")
    if(NOT shipped)
        return()
    endif()
    string(JOIN "" files ${row_FILES})
    set(version "not known (not built from Debian's packages)")
    set(source "the library's own project")
    set(copyright "/usr/share/doc/${row_COPYRIGHT}/copyright")
    set(copyright_from "Debian's ${copyright}")
    if(row_BUILT)
        # Built by the project's scripts from a Debian source package, into the prefix BUILT:
        # its share/doc/<name>/ holds the version and source (first two lines of "source") and
        # the package's copyright file.
        file(STRINGS "${row_BUILT}/share/doc/${row_COPYRIGHT}/source" built)
        list(GET built 0 version)
        list(GET built 1 source)
        set(copyright "${row_BUILT}/share/doc/${row_COPYRIGHT}/copyright")
        set(copyright_from "the copyright file of that source package")
    elseif(PDFTOOL_DPKG_QUERY)
        execute_process(
            COMMAND ${PDFTOOL_DPKG_QUERY} -W "-f=\${Version}\\n\${source:Package}\\n\${source:Version}"
                    ${row_PACKAGE}
            OUTPUT_VARIABLE query RESULT_VARIABLE failed ERROR_QUIET)
        if(NOT failed)
            string(REPLACE "\n" ";" query "${query}")
            list(GET query 0 package_version)
            list(GET query 1 source_package)
            list(GET query 2 source_version)
            # The upstream version: no epoch, no Debian revision or repacking suffix.
            string(REGEX REPLACE "^[0-9]+:" "" upstream "${package_version}")
            string(REGEX REPLACE "[-+~].*$" "" upstream "${upstream}")
            set(version "${upstream} (Debian package ${row_PACKAGE} ${package_version})")
            set(source "Debian's source package ${source_package} ${source_version}: "
                       "\"apt-get source ${source_package}=${source_version}\", or "
                       "https://snapshot.debian.org/package/${source_package}/${source_version}/")
            string(JOIN "" source ${source})
        endif()
    endif()
    string(APPEND rows
        "${row_NAME}\n"
        "  Version: ${version}\n"
        "  Licence: ${row_LICENCE}\n"
        "  Source:  ${source}\n"
        "  Shipped: ${files}\n\n")
    string(REPEAT "=" 79 rule)
    if(EXISTS "${copyright}")
        file(READ "${copyright}" text)
        string(APPEND texts "${rule}\n${row_NAME}: copyright and licence (${copyright_from})\n"
                            "${rule}\n\n${text}\n")
    else()
        string(APPEND texts "${rule}\n${row_NAME}: licence ${row_LICENCE}\n${rule}\n\n"
                            "(its copyright text was not found when this build was made: "
                            "see its source)\n\n")
    endif()
    set(pdftool_notices_rows "${pdftool_notices_rows}${rows}" PARENT_SCOPE)
    set(pdftool_notices_texts "${pdftool_notices_texts}${texts}" PARENT_SCOPE)
    set(common ${pdftool_notices_common} ${row_TEXTS})
    list(REMOVE_DUPLICATES common)
    set(pdftool_notices_common "${common}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/third_party_libraries.cmake)

string(REPEAT "=" 79 rule)
set(common_texts "")
foreach(name ${pdftool_notices_common})
    if(EXISTS "/usr/share/common-licenses/${name}")
        file(READ "/usr/share/common-licenses/${name}" text)
        string(APPEND common_texts "${rule}\nThe licence text ${name} "
                                   "(/usr/share/common-licenses/${name})\n${rule}\n\n${text}\n")
    endif()
endforeach()
file(WRITE "${pdftool_notices}"
    "PDF 分割/結合ツール - third-party notices\n\n"
    "The program itself is under the MIT licence (LICENSE). It ships, or is linked with, the "
    "libraries below, each under its own licence. Each library's copyright and licence text "
    "follows the list, then the full texts of the licences they name.\n\n"
    "${pdftool_notices_rows}${pdftool_notices_texts}${common_texts}")
# The installer's licence page: the program's licence and the notices, in UTF-8 with a byte
# order mark, which NSIS needs to read it as UTF-8.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" pdftool_licence_text)
string(ASCII 239 187 191 pdftool_bom)
file(WRITE "${CMAKE_BINARY_DIR}/installer-licence.txt"
    "${pdftool_bom}${pdftool_licence_text}\n${rule}\n\n")
file(READ "${pdftool_notices}" pdftool_notices_text)
file(APPEND "${CMAKE_BINARY_DIR}/installer-licence.txt" "${pdftool_notices_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/LICENSE" "${CMAKE_CURRENT_LIST_DIR}/third_party_libraries.cmake")

if(WIN32)
    install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" "${pdftool_notices}" DESTINATION .)
else()
    include(GNUInstallDirs)
    install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" "${pdftool_notices}"
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
