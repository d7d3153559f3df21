# The libraries the packages ship, one row each: cmake/third_party.cmake makes
# THIRD-PARTY-NOTICES.txt from them. A row:
#   NAME      the library as its users know it
#   WHEN      the condition under which this build ships it (a CMake if() condition)
#   PACKAGE   the Debian package whose source and version this build's copy comes from
#   BUILT     or: the prefix the project's scripts built it into from a Debian source package
#   COPYRIGHT the Debian package whose /usr/share/doc/<package>/copyright holds its notices
#             (for BUILT: the name under the prefix's share/doc)
#   LICENCE   its licence, in SPDX words
#   TEXTS     the licence texts under /usr/share/common-licenses that its notices refer to
#   FILES     what of it ships, and how
pdftool_third_party(NAME "Qt (qtbase)" WHEN "TRUE"
    PACKAGE qt6-base-dev COPYRIGHT libqt6core6
    LICENCE "LGPL-3.0-only (also available under GPL-2.0/GPL-3.0)" TEXTS LGPL-3 GPL-3
    FILES "Qt6Core, Qt6Gui, Qt6Widgets and the platform and style plugins, linked dynamically: "
          "each DLL (shared library) can be replaced by one built by the user from Qt's "
          "source. On Windows they are built from the source package named here, "
          "with the code that it bundles (libpng, harfbuzz, freetype, pcre2 and others; their "
          "notices are in Qt's copyright text below).")
pdftool_third_party(NAME "qpdf" WHEN "TRUE"
    BUILT "${pdftool_qpdf_prefix}" COPYRIGHT qpdf
    LICENCE "Apache-2.0 (also available under Artistic-2.0)" TEXTS Apache-2.0
    FILES "libqpdf (libqpdf.so.30 on Linux, qpdf30.dll on Windows), linked dynamically, "
          "with its own cryptography; built unchanged from the source package named here.")
pdftool_third_party(NAME "libjpeg-turbo" WHEN "WIN32 AND NOT MSVC"
    PACKAGE libjpeg62-turbo-dev COPYRIGHT libjpeg62-turbo
    LICENCE "IJG AND BSD-3-Clause AND Zlib"
    FILES "built into qpdf's DLL. This software is based in part on the work of the "
          "Independent JPEG Group.")
pdftool_third_party(NAME "zlib" WHEN "WIN32 AND NOT MSVC"
    PACKAGE libz-mingw-w64-dev COPYRIGHT libz-mingw-w64
    LICENCE "Zlib"
    FILES "zlib1.dll, linked dynamically.")
pdftool_third_party(NAME "GCC runtime (libstdc++, libgcc)" WHEN "WIN32 AND NOT MSVC"
    PACKAGE gcc-mingw-w64-x86-64-posix-runtime COPYRIGHT gcc-mingw-w64-x86-64-posix-runtime
    LICENCE "GPL-3.0-or-later WITH GCC-exception-3.1" TEXTS GPL-3
    FILES "libstdc++-6.dll and libgcc_s_seh-1.dll, the MinGW-w64 compiler's runtime.")
pdftool_third_party(NAME "MinGW-w64 winpthreads" WHEN "WIN32 AND NOT MSVC"
    PACKAGE mingw-w64-x86-64-dev COPYRIGHT mingw-w64-x86-64-dev
    LICENCE "MIT AND BSD-3-Clause"
    FILES "libwinpthread-1.dll.")
pdftool_third_party(NAME "mimalloc" WHEN "PDFTOOL_ALLOCATOR STREQUAL \"mimalloc\""
    PACKAGE libmimalloc-dev COPYRIGHT libmimalloc2.0
    LICENCE "MIT"
    FILES "the memory allocator, linked dynamically (libmimalloc).")
# The preview helper of the Windows build (pdftool-preview.exe) and what it ships with. The
# helper links poppler, so the helper as a whole is under poppler's GPL; the window's program
# (pdftool.exe) does not link it.
pdftool_third_party(NAME "poppler" WHEN "TARGET pdftool_poppler_qt6"
    PACKAGE libpoppler-qt6-dev COPYRIGHT libpoppler126
    LICENCE "GPL-2.0-only OR GPL-3.0-only (the Xpdf core; poppler's additions GPL-2.0-or-later)"
    TEXTS GPL-2 GPL-3
    FILES "libpoppler and libpoppler-qt6 (libpoppler-*.dll, libpoppler-qt6-*.dll), linked "
          "dynamically by pdftool-preview.exe, the program that draws the previews; with "
          "FreeType built into libpoppler. Built from the source package named here with two "
          "changes of this program's project, in its source under scripts/windows-patches/: "
          "poppler's data folder and the folders it lists are named in UTF-8 (so that it "
          "finds its data in a folder with Japanese letters), and Japanese fonts that a PDF "
          "does not embed are drawn with Windows' MS Gothic, MS Mincho, Yu Gothic, Yu "
          "Mincho or Meiryo. pdftool-preview.exe, as a whole, is under the GPL as poppler is "
          "(version 2 or version 3); its own source is the program's, under the MIT licence.")
pdftool_third_party(NAME "FreeType" WHEN "TARGET pdftool_poppler_qt6"
    PACKAGE libfreetype-dev COPYRIGHT libfreetype6
    LICENCE "FTL OR GPL-2.0-or-later" TEXTS GPL-2
    FILES "built into libpoppler's DLL. Portions of this software are copyright © The "
          "FreeType Project (www.freetype.org). All rights reserved.")
pdftool_third_party(NAME "poppler-data" WHEN "TARGET pdftool_poppler_qt6"
    PACKAGE poppler-data COPYRIGHT poppler-data
    LICENCE "BSD-3-Clause (Adobe's CMaps) AND GPL-2.0-only (the tables from Glyph & Cog)" TEXTS GPL-2
    FILES "the CMaps and character tables under share/poppler, which poppler reads to draw "
          "Chinese, Japanese and Korean text whose fonts a PDF does not embed; unchanged, "
          "without Identity-UTF16-H (Ghostscript's, under the AGPL), which is not shipped.")
