# What `cmake --install` puts where, and the Debian package CPack makes of it (scripts/package.sh).
#
#   lib/fennick/fennick                  the program, with what it reads beside itself:
#   lib/fennick/I18n/fennick.i18n        the catalog
#   lib/fennick/Help/fennick.qch         the help
#   bin/fennick                          a relative link to the program
#   share/applications, share/metainfo, share/icons/hicolor, share/man/man1 (and share/man/<language>/man1),
#   share/doc/fennick
#
# Only these: the build's bin/ also holds the tests and benchmarks.
include(GNUInstallDirs)

option(FENNICK_PACKAGE "Require every tool the installed files need (rsvg-convert for the icons)" OFF)
set(FENNICK_INSTALL_PROGRAMDIR lib/fennick CACHE STRING "Folder of the program and its catalog and help")

install(TARGETS fennick RUNTIME DESTINATION ${FENNICK_INSTALL_PROGRAMDIR})
install(FILES ${FENNICK_BIN_DIR}/I18n/fennick.i18n DESTINATION ${FENNICK_INSTALL_PROGRAMDIR}/I18n)
install(FILES ${FENNICK_BIN_DIR}/Help/fennick.qch DESTINATION ${FENNICK_INSTALL_PROGRAMDIR}/Help)

# The program finds its catalog and help beside its real file, so the link on the PATH may be relative.
cmake_path(RELATIVE_PATH FENNICK_INSTALL_PROGRAMDIR BASE_DIRECTORY ${CMAKE_INSTALL_BINDIR} OUTPUT_VARIABLE link_dir)
set(link ${CMAKE_CURRENT_BINARY_DIR}/install/fennick)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/install)
file(CREATE_LINK ${link_dir}/fennick ${link} SYMBOLIC)
install(FILES ${link} DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_SOURCE_DIR}/resources/fennick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/com.orvath.fennick.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons: the drawing itself, and PNG renderings of it for desktops that want fixed sizes.
set(icon_source ${CMAKE_SOURCE_DIR}/resources/app/fennick.svg)
install(FILES ${icon_source} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
if(FENNICK_PACKAGE)
  find_program(FENNICK_RSVG_CONVERT rsvg-convert REQUIRED)
else()
  find_program(FENNICK_RSVG_CONVERT rsvg-convert)
endif()
if(FENNICK_RSVG_CONVERT)
  set(icon_files)
  foreach(size 16 32 48 64 128 256)
    set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/fennick.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${FENNICK_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${icon_source}
      DEPENDS ${icon_source}
      COMMENT "Rendering the ${size} x ${size} icon")
    list(APPEND icon_files ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(fennick_icons ALL DEPENDS ${icon_files})
else()
  message(STATUS "rsvg-convert not found (Debian: librsvg2-bin): only the scalable icon is installed")
endif()

# Compressed as Debian wants them: gzip -9, no name or time stamp in the header, so builds are repeatable.
find_program(FENNICK_GZIP gzip REQUIRED)
function(fennick_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${FENNICK_GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${output}")
endfunction()
set(man_page ${CMAKE_CURRENT_BINARY_DIR}/install/fennick.1.gz)
fennick_gzip(${CMAKE_SOURCE_DIR}/resources/fennick.1 ${man_page})
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/install/changelog.gz)
fennick_gzip(${CMAKE_SOURCE_DIR}/packaging/debian/changelog ${changelog})
# Translated man pages, in man-db's language folders (share/man/de/man1, share/man/pt_BR/man1, ...), which
# `man` picks by the user's locale.
set(man_languages de fr pt_BR it ja ko ru)
set(translated_man_pages)
foreach(language ${man_languages})
  set(page ${CMAKE_CURRENT_BINARY_DIR}/install/man/${language}/fennick.1.gz)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/install/man/${language})
  fennick_gzip(${CMAKE_SOURCE_DIR}/resources/man/${language}/fennick.1 ${page})
  list(APPEND translated_man_pages ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/${language}/man1)
endforeach()
add_custom_target(fennick_docs ALL DEPENDS ${man_page} ${translated_man_pages} ${changelog})
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${changelog} ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/fennick)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fennick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Orvath)
set(CPACK_PACKAGE_CONTACT "Orvath <support@fennick.orvath.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://fennick.orvath.com/)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "record a region of the screen into an animated GIF")
# CPack puts the summary above this as the synopsis line.
set(CPACK_PACKAGE_DESCRIPTION "Fennick shows a coloured frame with a see-through opening that stays above
all other windows. Every 150 ms the screen under the opening becomes a frame;
each frame is then scaled, optionally turned grey and reduced to a palette of
its own. A frame editor lets you step through the frames, delete some, play
the result and save it as an optimised GIF file.
.
Recording needs an X11 session.")
# The libraries come from the program itself; what it loads at run time does not show there: Qt's SVG
# plugins draw every icon, the help engine reads its file through Qt's SQLite driver, and the interface
# asks for DejaVu Sans and, for its Chinese texts, Noto Sans CJK. The xcb platform plugin is part of
# libqt6gui6, which the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, libqt6sql6-sqlite, fonts-dejavu-core, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
