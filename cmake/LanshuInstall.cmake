# Where `cmake --install` puts the programs and their files: the layout of the Debian package
# (scripts/package), relative to the install prefix (/usr for the package). The service's unit and
# configuration go to the system's folders, outside the prefix.
include(GNUInstallDirs)

set(LANSHU_SYSTEMD_UNIT_DIR "/lib/systemd/system" CACHE PATH "Where the service's systemd units are installed")
set(LANSHU_CONFIG_DIR "/etc/lanshu" CACHE PATH "The service's configuration folder")

install(TARGETS lanshu lanshu-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET lanshud)
  install(TARGETS lanshud RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
endif()

# The pppd plugin goes to the plugin folder of the pppd it was built against, where pppd finds it
# by its bare name.
if(TARGET lanshu_report)
  file(STRINGS /usr/include/pppd/patchlevel.h lanshu_pppd_version_line REGEX "^#define[ \t]+VERSION")
  string(REGEX MATCH "[0-9]+(\\.[0-9]+)+" lanshu_pppd_version "${lanshu_pppd_version_line}")
  install(TARGETS lanshu_report LIBRARY DESTINATION lib/pppd/${lanshu_pppd_version}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
# The units name the service's program where this install puts it.
set(BINDIR ${CMAKE_INSTALL_FULL_SBINDIR})
foreach(unit lanshud.service lanshud.socket)
  if(EXISTS ${packaging}/systemd/${unit})
    configure_file(${packaging}/systemd/${unit} ${PROJECT_BINARY_DIR}/systemd/${unit} @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/systemd/${unit} DESTINATION ${LANSHU_SYSTEMD_UNIT_DIR})
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/data/service.ini DESTINATION ${LANSHU_CONFIG_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)

install(FILES ${packaging}/desktop/org.lanshu.Lanshu.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/desktop/org.lanshu.Lanshu.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64 128)
  install(FILES ${PROJECT_SOURCE_DIR}/data/skin/png/icon_${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME org.lanshu.Lanshu.png)
endforeach()
install(FILES ${packaging}/completion/lanshu-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# Man pages are compressed by scripts/package, as Debian wants them.
install(FILES ${packaging}/man/lanshu.1 ${packaging}/man/lanshu-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/man/lanshud.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
