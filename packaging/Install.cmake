# Installing and packaging the product.
#
#   cmake --install build [--prefix DIR]   the programs, desktop entry, icons,
#                                          manual pages and user guide
#   scripts/package                        the Debian package
#                                          build/rts_VERSION_ARCH.deb (CPack)
#
# Laid out as a Debian desktop program: bin/rts and bin/rtsbatch,
# share/applications/rts.desktop, the icon in the hicolor theme (SVG, 48 and
# 256 px PNG rendered from it at build time), the AppStream metainfo in
# share/metainfo, share/man/man1/*.1.gz, and the guide with its pictures,
# the copyright and the changelog in share/doc/rts.
include(GNUInstallDirs)

set(RTS_PACKAGE_MAINTAINER "RTS maintainers <rts-maintainers@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(pkg ${CMAKE_SOURCE_DIR}/packaging)
set(out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${out})

# ---------------------------------------------------------------------------
# Programs
install(TARGETS rtsbatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET rts)
  install(TARGETS rts RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# ---------------------------------------------------------------------------
# Manual pages, the version put in, gzipped as Debian has them (-n: no name
# or time stamp inside, so that every build gives the same bytes).
string(TIMESTAMP RTS_MAN_DATE "%Y-%m-%d" UTC)  # honours SOURCE_DATE_EPOCH
set(man_pages)
foreach(page rts rtsbatch)
  configure_file(${pkg}/${page}.1.in ${out}/${page}.1 @ONLY)
  add_custom_command(
    OUTPUT ${out}/${page}.1.gz
    COMMAND gzip -9n -c ${out}/${page}.1 > ${out}/${page}.1.gz
    DEPENDS ${out}/${page}.1
    COMMENT "Compressing the manual page ${page}.1")
  list(APPEND man_pages ${out}/${page}.1.gz)
endforeach()
add_custom_target(rts_manpages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# ---------------------------------------------------------------------------
# Desktop entry and icon
install(FILES ${pkg}/rts.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pkg}/rts.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(RTS_RSVG_CONVERT rsvg-convert)
if(RTS_RSVG_CONVERT)
  set(icons)
  foreach(size 48 256)
    set(png ${out}/icons/${size}x${size}/rts.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/icons/${size}x${size}
      COMMAND ${RTS_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${pkg}/rts.svg
      DEPENDS ${pkg}/rts.svg
      COMMENT "Rendering the ${size} px icon")
    list(APPEND icons ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(rts_icons ALL DEPENDS ${icons})
else()
  message(WARNING "rsvg-convert not found (Debian: librsvg2-bin): the 48 and 256 px icons are "
                  "not made; scripts/setup installs it")
endif()

# ---------------------------------------------------------------------------
# The software centre's entry (AppStream metainfo), valid under
# `appstreamcli validate` (the CTest test metainfo).  Its screenshot is the
# README's main-window picture as the home page serves it; the release is
# the version with the date of the changelog's first entry.
set(RTS_HOMEPAGE "https://rts.example.org" CACHE STRING
    "Home page of the product; it serves main-window.png, the software centre's screenshot")
set(RTS_APPSTREAM_ID "org.example.rts" CACHE STRING "AppStream id of the product (reverse DNS)")
file(STRINGS ${pkg}/changelog trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT trailer MATCHES " ([0-9]+) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: no date in its first entry's trailer")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1")
string(LENGTH "${day}" len)
if(len EQUAL 1)
  set(day 0${day})
endif()
if(month LESS 10)
  set(month 0${month})
endif()
set(RTS_RELEASE_DATE ${year}-${month}-${day})
set(RTS_METAINFO ${out}/${RTS_APPSTREAM_ID}.metainfo.xml)
configure_file(${pkg}/rts.metainfo.xml.in ${RTS_METAINFO} @ONLY)
install(FILES ${RTS_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# ---------------------------------------------------------------------------
# The user guide and the pictures it shows (every PNG under docs/), the
# copyright and the changelog.
install(FILES ${CMAKE_SOURCE_DIR}/docs/guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
        FILES_MATCHING PATTERN "*.png")
install(FILES ${pkg}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_command(
  OUTPUT ${out}/changelog.gz
  COMMAND gzip -9n -c ${pkg}/changelog > ${out}/changelog.gz
  DEPENDS ${pkg}/changelog)
add_custom_target(rts_changelog ALL DEPENDS ${out}/changelog.gz)
install(FILES ${out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---------------------------------------------------------------------------
# The Debian package.  Dependencies come from the shared libraries the
# programs link (dpkg-shlibdeps), plus what Qt loads at run time and so is
# invisible to it: the platform plugins, Qt's Russian translations (the
# file dialogs and standard buttons) and the SVG plugins (the icon).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rts)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "RTS maintainers")
set(CPACK_PACKAGE_CONTACT "${RTS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # rts_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RTS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-dejavu-core")  # the grids ask for an Arial-metric face
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "trade file preparation for the settlement system (RTS)")
# The summary above is the first line; this is the text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A desktop tool for the back office of a brokerage. At the end of a trading
day the operator feeds it the exchange's trade report: the tool shows the
trades, rewrites client codes into settlement accounts through the
operator's substitution list, marks the trades of one date whose account
lies in a chosen range and writes them into the dBASE III table that the
settlement system takes in; it also shows that table for correction and
computes turnovers.

The package holds the window program rts and rtsbatch, which does the
same jobs from a shell for scripted end-of-day runs (output in tsv, csv
or json). All screen text is Russian.")
include(CPack)
