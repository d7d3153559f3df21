# The MinGW-w64 build (cross-compiled on Debian by scripts/windows.sh): what goes next to
# pdftool.exe so that it runs from any folder, and how the tests run under Wine.
#
# windeployqt only exists for Windows hosts, so the files are named here: Qt's libraries and
# the plugins the program loads, qpdf, zlib, the MinGW runtime, Qt's Japanese texts, and
# poppler with its data for the preview helper.

# The MinGW runtime DLLs, where the compiler keeps them.
set(pdftool_mingw_runtime)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
        find_file(found_${dll} ${dll} PATH_SUFFIXES bin lib NO_CACHE)
        set(found "${found_${dll}}")
    endif()
    if(NOT EXISTS "${found}")
        message(FATAL_ERROR "cannot find ${dll}, which pdftool.exe needs")
    endif()
    list(APPEND pdftool_mingw_runtime "${found}")
endforeach()

find_package(Qt6 REQUIRED COMPONENTS Gui)
install(FILES
    $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
    $<TARGET_FILE:qpdf::libqpdf> ${pdftool_mingw_runtime}
    DESTINATION bin)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION bin/platforms)
if(TARGET Qt6::QWindowsVistaStylePlugin)
    install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION bin/styles)
endif()
# Qt's own Japanese texts (the buttons of its dialogs); .qm files are the same on every
# platform, so Debian's are used.
find_file(pdftool_qtbase_ja qtbase_ja.qm
          PATHS /usr/share/qt6/translations "${QT6_INSTALL_PREFIX}/translations"
          NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(pdftool_qtbase_ja)
    install(FILES ${pdftool_qtbase_ja} DESTINATION bin/translations)
else()
    message(WARNING "qtbase_ja.qm not found (Debian: qt6-translations-l10n): "
                    "the package's Qt dialogs would speak English")
endif()

# poppler for pdftool-preview: the one scripts/windows.sh cross-builds on top of the toolchain
# (freetype inside it), never the host's. Its DLLs go next to the program, poppler-data's
# CMaps and tables into share/poppler, where poppler looks for them beside its bin folder.
set(PDFTOOL_WINDOWS_POPPLER "" CACHE PATH
    "The prefix of poppler cross-built for Windows by scripts/windows.sh (empty: no previews)")
set(pdftool_poppler_dlls)
if(PDFTOOL_WINDOWS_POPPLER)
    # Looked up each time (NO_CACHE): a new recipe is a new folder.
    find_path(PDFTOOL_POPPLER_INCLUDE poppler-qt6.h
              PATHS "${PDFTOOL_WINDOWS_POPPLER}/include/poppler/qt6"
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH NO_CACHE)
    find_library(PDFTOOL_POPPLER_QT6 NAMES poppler-qt6 PATHS "${PDFTOOL_WINDOWS_POPPLER}/lib"
                 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH NO_CACHE)
    file(GLOB pdftool_poppler_dlls "${PDFTOOL_WINDOWS_POPPLER}/bin/libpoppler*.dll")
    if(NOT PDFTOOL_POPPLER_INCLUDE OR NOT PDFTOOL_POPPLER_QT6 OR NOT pdftool_poppler_dlls
       OR NOT EXISTS "${PDFTOOL_WINDOWS_POPPLER}/share/poppler/cMap")
        message(FATAL_ERROR "${PDFTOOL_WINDOWS_POPPLER} holds no complete poppler "
                            "(poppler-qt6.h, its libraries, share/poppler): see scripts/windows.sh")
    endif()
    add_library(pdftool_poppler_qt6 UNKNOWN IMPORTED)
    set_target_properties(pdftool_poppler_qt6 PROPERTIES
        IMPORTED_LOCATION "${PDFTOOL_POPPLER_QT6}"
        INTERFACE_INCLUDE_DIRECTORIES "${PDFTOOL_POPPLER_INCLUDE}")
    install(FILES ${pdftool_poppler_dlls} DESTINATION bin)
    # Identity-UTF16-H comes from Ghostscript under the AGPL; poppler reads Identity-H itself.
    install(DIRECTORY "${PDFTOOL_WINDOWS_POPPLER}/share/poppler/" DESTINATION share/poppler
            PATTERN Identity-UTF16-H EXCLUDE)
endif()

# Under Wine: the tests and the benchmark run through a script that finds Qt, qpdf and the
# runtime DLLs in the places they were built in, in a Wine prefix of the build's own.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(PDFTOOL_WINE wine REQUIRED)
    set(dll_dirs)
    get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
    get_target_property(qpdf_dll qpdf::libqpdf IMPORTED_LOCATION_RELEASE)
    foreach(file ${qt_core_dll} ${qpdf_dll} ${pdftool_mingw_runtime} ${pdftool_poppler_dlls})
        get_filename_component(dir "${file}" DIRECTORY)
        list(APPEND dll_dirs "${dir}")
    endforeach()
    list(APPEND dll_dirs "${CMAKE_BINARY_DIR}/judges")
    list(REMOVE_DUPLICATES dll_dirs)
    set(winepath)
    foreach(dir ${dll_dirs})
        string(REPLACE "/" "\\" dir "Z:${dir}")
        string(APPEND winepath "${dir};")
    endforeach()
    set(PDFTOOL_WINEPATH "${winepath}")
    # Qt's offscreen platform on Windows reads its fonts from one folder: Debian's DejaVu Sans
    # and Noto Sans CJK, linked into the build, so that the window tests lay out real text
    # (Japanese too) rather than boxes.
    set(PDFTOOL_FONTDIR "${CMAKE_BINARY_DIR}/fonts")
    file(MAKE_DIRECTORY "${PDFTOOL_FONTDIR}")
    foreach(font truetype/dejavu/DejaVuSans.ttf opentype/noto/NotoSansCJK-Regular.ttc)
        get_filename_component(name "${font}" NAME)
        if(EXISTS "/usr/share/fonts/${font}")
            file(CREATE_LINK "/usr/share/fonts/${font}" "${PDFTOOL_FONTDIR}/${name}" SYMBOLIC)
        else()
            message(WARNING "/usr/share/fonts/${font} is missing (Debian: fonts-dejavu-core, "
                            "fonts-noto-cjk): the tests under Wine lay out boxes for its text")
        endif()
    endforeach()
    set(PDFTOOL_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
    configure_file(${PROJECT_SOURCE_DIR}/tools/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
                   @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                   GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()
