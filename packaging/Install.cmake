# What `cmake --install` puts in place, and the Debian package CPack makes of it
# (scripts/package.sh). Included by the top-level CMakeLists.txt, after every target exists.
include(GNUInstallDirs)

set(TAPEWELL_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)

# The two recorder libraries carry their soname; the programs find them next to their own folder
# under any prefix, and in the system's library folder under /usr.
set_target_properties(VOZaza ZARU PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
set_target_properties(tapewell tapewell-cli zaru-disk PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

install(TARGETS tapewell tapewell-cli zaru-disk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS VOZaza ZARU LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)

# The desktop entry, the icon in the hicolor theme at every usual size and scalable, the AppStream
# metainfo and the man pages.
install(FILES ${TAPEWELL_PACKAGING}/org.tapewell.Tapewell.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${TAPEWELL_PACKAGING}/icons/tapewell-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tapewell.png)
endforeach()
install(FILES ${TAPEWELL_PACKAGING}/icons/tapewell.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

configure_file(${TAPEWELL_PACKAGING}/org.tapewell.Tapewell.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/org.tapewell.Tapewell.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/org.tapewell.Tapewell.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

foreach(program tapewell tapewell-cli zaru-disk)
  configure_file(${TAPEWELL_PACKAGING}/man/${program}.1.in ${PROJECT_BINARY_DIR}/packaging/man/${program}.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The polkit action names the installed program, whose place is known only when installing (CPack
# installs under its own prefix): the file is written then.
install(CODE "
  set(TAPEWELL_INSTALLED_GUI \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tapewell\")
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
    set(TAPEWELL_INSTALLED_GUI \"${CMAKE_INSTALL_BINDIR}/tapewell\")
  endif()
  configure_file(\"${TAPEWELL_PACKAGING}/org.tapewell.pkexec.policy.in\"
                 \"${PROJECT_BINARY_DIR}/packaging/org.tapewell.pkexec.policy\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/polkit-1/actions\" TYPE FILE
       FILES \"${PROJECT_BINARY_DIR}/packaging/org.tapewell.pkexec.policy\")
")

# The Debian package: its dependencies come from the libraries the programs are linked with.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tapewell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tapewell")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Copy recorded video off digital video recorder disks")
set(CPACK_PACKAGE_DESCRIPTION
    "Tapewell finds the hard disks of digital video recorders attached to the computer, searches\n"
    "their recordings by time, channel, record type and stream, and backs the chosen ones up as raw\n"
    "stream files (.dav) or standard AVI files. It comes with tapewell-cli for terminals and\n"
    "scripts and zaru-disk, which makes recorder disk images.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tapewell developers <tapewell@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own libraries are known to dpkg-shlibdeps from the package itself.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# pkexec asks for the rights when a user starts the window; as root, or for the command line, it
# is not needed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
