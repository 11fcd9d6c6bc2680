# Installing and packaging: the help document built from the user guide, the install rules, and the
# Debian package (CPack). Included from the top-level CMakeLists.txt after the programs are defined.
#
# Layout of an installation:
#   <prefix>/jiaxiao, <prefix>/jiaxiao-setup    the programs (the prefix is /opt/jiaxiao by default);
#                                               SysConfig.ini is read from this folder
#   <prefix>/plugins/libjx_charts.so            the charts module (Qt Charts), loaded on first use
#   <prefix>/help/系统文档.doc, 系统文档.pdf       the user guide, opened by the 帮助信息 button
#   /usr/bin/jiaxiao, /usr/bin/jiaxiao-setup    links to the programs (JIAXIAO_LINK_DIR)
#   /usr/share/applications, icons/hicolor, metainfo
#                                               the menu entry, its icon and the AppStream data
#                                               (JIAXIAO_DATA_DIR)
# The program finds SysConfig.ini through the executable's own path, which Qt takes from
# /proc/self/exe on Linux: the links in /usr/bin lead to <prefix>/SysConfig.ini.

# /opt/jiaxiao unless chosen otherwise; a build folder configured before these rules existed holds
# CMake's own default, /usr/local, which is taken for unchosen too.
if(UNIX AND NOT APPLE)
  if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(jx_default_prefix ON)
  elseif(NOT DEFINED JIAXIAO_PREFIX_SET AND EXISTS ${CMAKE_BINARY_DIR}/CMakeCache.txt
         AND CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
    set(jx_default_prefix ON)
  endif()
  if(jx_default_prefix)
    set(CMAKE_INSTALL_PREFIX /opt/jiaxiao CACHE PATH "The folder that holds the programs and their help" FORCE)
  endif()
endif()
set(JIAXIAO_PREFIX_SET ON CACHE INTERNAL "")
if(UNIX AND NOT APPLE)
  set(desktop_default ON)
else()
  set(desktop_default OFF) # Windows: the programs and the help in the prefix folder only
endif()
option(JIAXIAO_DESKTOP_INTEGRATION
  "Install the links in JIAXIAO_LINK_DIR and the menu entry, icons and AppStream data under JIAXIAO_DATA_DIR"
  ${desktop_default})
set(JIAXIAO_LINK_DIR /usr/bin CACHE PATH "Where links to the programs go")
set(JIAXIAO_DATA_DIR /usr/share CACHE PATH "Where the menu entry, the icons and the AppStream data go")
set(JIAXIAO_APP_ID org.jiaxiao.Jiaxiao)

# ---- The help document -------------------------------------------------------------------------
# docs/user-guide.md becomes help/系统文档.doc in the build folder (RTF, which word processors open
# under that name) and, when LibreOffice is there, help/系统文档.pdf. The program looks for the
# document under the current directory first and then beside its executable, so build/jiaxiao
# started from the source folder (scripts/run) finds build/help/系统文档.doc.
find_program(JIAXIAO_PANDOC pandoc)
find_program(JIAXIAO_SOFFICE NAMES soffice libreoffice)
set(JIAXIAO_GUIDE ${CMAKE_CURRENT_SOURCE_DIR}/docs/user-guide.md)
set(JIAXIAO_HELP_DIR ${CMAKE_CURRENT_BINARY_DIR}/help)
set(JIAXIAO_HELP_DOC ${JIAXIAO_HELP_DIR}/系统文档.doc)
set(JIAXIAO_HELP_PDF ${JIAXIAO_HELP_DIR}/系统文档.pdf)
set(JIAXIAO_HELP_FILES)
if(JIAXIAO_PANDOC)
  add_custom_command(OUTPUT ${JIAXIAO_HELP_DOC}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${JIAXIAO_HELP_DIR}
    COMMAND ${JIAXIAO_PANDOC} --standalone --toc --to rtf --output ${JIAXIAO_HELP_DOC} ${JIAXIAO_GUIDE}
    DEPENDS ${JIAXIAO_GUIDE}
    COMMENT "Writing the help document help/系统文档.doc"
    VERBATIM)
  list(APPEND JIAXIAO_HELP_FILES ${JIAXIAO_HELP_DOC})
  if(JIAXIAO_SOFFICE)
    # The PDF goes through an ODT document, whose headings LibreOffice turns into PDF bookmarks;
    # LibreOffice gets a profile of its own in the build folder, so it never meets a running one.
    set(odt ${CMAKE_CURRENT_BINARY_DIR}/help-pdf/系统文档.odt)
    set(quiet)
    if(UNIX)
      set(quiet > /dev/null 2>&1) # its progress line and a warning about Java, which it does not use
    endif()
    add_custom_command(OUTPUT ${JIAXIAO_HELP_PDF}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/help-pdf
      COMMAND ${JIAXIAO_PANDOC} --standalone --toc --to odt --output ${odt} ${JIAXIAO_GUIDE}
      COMMAND ${JIAXIAO_SOFFICE} -env:UserInstallation=file://${CMAKE_CURRENT_BINARY_DIR}/help-pdf/profile
              --headless --convert-to pdf --outdir ${JIAXIAO_HELP_DIR} ${odt} ${quiet}
      DEPENDS ${JIAXIAO_GUIDE} ${JIAXIAO_HELP_DOC}
      COMMENT "Writing the help document help/系统文档.pdf"
      VERBATIM)
    list(APPEND JIAXIAO_HELP_FILES ${JIAXIAO_HELP_PDF})
  else()
    message(STATUS "soffice (LibreOffice) not found: the help document is built without its PDF")
  endif()
  add_custom_target(userguide ALL DEPENDS ${JIAXIAO_HELP_FILES})
else()
  message(STATUS "pandoc not found: the help document help/系统文档.doc is not built")
  add_custom_target(userguide
    COMMAND ${CMAKE_COMMAND} -E echo "pandoc not found: the help document help/系统文档.doc is not built")
endif()

# ---- Install rules -----------------------------------------------------------------------------
install(TARGETS jiaxiao jiaxiao-setup RUNTIME DESTINATION .)
install(TARGETS jx_charts LIBRARY DESTINATION plugins)
if(JIAXIAO_HELP_FILES)
  install(FILES ${JIAXIAO_HELP_FILES} DESTINATION help)
endif()

if(JIAXIAO_DESKTOP_INTEGRATION)
  set(pkg ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
  install(FILES ${pkg}/${JIAXIAO_APP_ID}.metainfo.xml DESTINATION ${JIAXIAO_DATA_DIR}/metainfo)
  install(FILES ${pkg}/icons/jiaxiao.svg DESTINATION ${JIAXIAO_DATA_DIR}/icons/hicolor/scalable/apps)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${pkg}/icons/${size}/jiaxiao.png DESTINATION ${JIAXIAO_DATA_DIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  # The menu entry names the install folder, and the links point into it: both are written at
  # install time, when the prefix is known (cmake --install --prefix may choose another one).
  install(CODE "
    set(jx_root \"\$ENV{DESTDIR}\")
    set(jx_prefix \"\${CMAKE_INSTALL_PREFIX}\")
    file(READ \"${pkg}/${JIAXIAO_APP_ID}.desktop.in\" jx_entry)
    string(REPLACE \"@PREFIX@\" \"\${jx_prefix}\" jx_entry \"\${jx_entry}\")
    set(jx_apps \"\${jx_root}${JIAXIAO_DATA_DIR}/applications\")
    message(STATUS \"Installing: \${jx_apps}/${JIAXIAO_APP_ID}.desktop\")
    file(WRITE \"\${jx_apps}/${JIAXIAO_APP_ID}.desktop\" \"\${jx_entry}\")
    file(MAKE_DIRECTORY \"\${jx_root}${JIAXIAO_LINK_DIR}\")
    foreach(jx_program jiaxiao jiaxiao-setup)
      set(jx_link \"\${jx_root}${JIAXIAO_LINK_DIR}/\${jx_program}\")
      message(STATUS \"Installing: \${jx_link} -> \${jx_prefix}/\${jx_program}\")
      file(REMOVE \"\${jx_link}\")
      file(CREATE_LINK \"\${jx_prefix}/\${jx_program}\" \"\${jx_link}\" SYMBOLIC)
    endforeach()
  ")
endif()

# ---- The Debian package ------------------------------------------------------------------------
# cpack -G DEB in the build folder (scripts/package does it all) writes jiaxiao_<version>_<arch>.deb.
# It ships no SysConfig.ini: the postinst writes one (with the 教学管理 menu on) only when
# none is there, and purging removes it; a configured one is never overwritten.
set(JIAXIAO_PACKAGE_PREFIX /opt/jiaxiao)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME jiaxiao)
set(CPACK_PACKAGE_VENDOR "jiaxiao")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "驾校培训公司信息管理 - driving school information system")
set(CPACK_PACKAGE_DESCRIPTION
  "The information system of a driving-school training company, with a Chinese\n"
  "user interface: office staff log in and keep the company's registers\n"
  "(departments, coaches, vehicles, licence grades, trainees), its users and\n"
  "printed lists, and the teaching records (exam attempts, training hours, due\n"
  "dates, a reminder board and charts). The data lives in an embedded SQLite\n"
  "database, backed up daily, or on a PostgreSQL or Microsoft SQL Server\n"
  "database server.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "jiaxiao maintainers <jiaxiao@localhost>")
# The links and the desktop files lie outside the prefix: CPack installs with DESTDIR, under
# CPACK_INSTALL_PREFIX, whatever prefix this build folder installs to.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${JIAXIAO_PACKAGE_PREFIX})
set(CPACK_PACKAGING_INSTALL_PREFIX ${JIAXIAO_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Debian 12's runtime packages; scripts/package-check compares them with what the programs link.
set(JIAXIAO_DEB_DEPENDS
  "libc6 (>= 2.34)" "libstdc++6 (>= 12)" "libgcc-s1"
  "libqt6core6 (>= 6.4)" "libqt6gui6 (>= 6.4)" "libqt6widgets6 (>= 6.4)" "libqt6printsupport6 (>= 6.4)"
  "libqt6sql6 (>= 6.4)" "libqt6sql6-sqlite" "libqt6sql6-psql" "libqt6sql6-odbc"
  "libqt6charts6 (>= 6.4)" "libsodium23" "libsqlite3-0 (>= 3.35)" "libpq5" "libxlsxwriter4" "zlib1g"
  "fonts-arphic-uming" "fonts-arphic-ukai" "fonts-wqy-zenhei" "qt6-translations-l10n")
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${JIAXIAO_DEB_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice-writer, tdsodbc, odbc-postgresql")
set(JIAXIAO_PREFIX ${JIAXIAO_PACKAGE_PREFIX})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst.in ${CMAKE_CURRENT_BINARY_DIR}/debian/postinst @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm.in ${CMAKE_CURRENT_BINARY_DIR}/debian/postrm @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_BINARY_DIR}/debian/postinst ${CMAKE_CURRENT_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The packaging check: builds the package from this build folder and looks into it (skipped, with
# the reason, when the tools it needs are missing).
if(BUILD_TESTING)
  add_test(NAME packaging COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/package-check ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(packaging PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
    ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8;JX_CPACK=${CMAKE_CPACK_COMMAND}")
endif()
