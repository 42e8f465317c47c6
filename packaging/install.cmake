# What `cmake --install` puts where, by GNUInstallDirs: the programs in bin,
# the scanner wrapper and the checksum updater in libexec/velm, the manual
# pages, the docs and the samples in share, the bash completion, and the
# configuration in etc/velm (/etc/velm for the prefix /usr).

# The manual pages name the version of this build.
set(velm_man_pages)
foreach(page velm.1 velmsum.1)
  file(READ ${CMAKE_SOURCE_DIR}/man/${page} text)
  string(REGEX REPLACE "\"velm [^\"]*\"" "\"velm ${VELM_VERSION}\"" text "${text}")
  file(WRITE ${CMAKE_BINARY_DIR}/man/${page} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/${page})
  list(APPEND velm_man_pages ${CMAKE_BINARY_DIR}/man/${page})
endforeach()
install(FILES ${velm_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# velm.cfg(5) shows the configuration as installed: install_configuration.cmake
# writes it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/velm.cfg.5)

install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Fuzzing and sanitizer builds concern developers only: they stay in the source.
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md"
        PATTERN fuzzing.md EXCLUDE PATTERN sanitizers.md EXCLUDE)
install(FILES examples/VELM.CFG examples/scan examples/eicar.ndb
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS packaging/update-crc packaging/sfx-offsets
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/velm)
# One script completes both commands; bash-completion loads it by either name.
install(FILES packaging/velm.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME velm)
install(CODE "file(CREATE_LINK velm
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/bash-completion/completions/velmsum\"
  SYMBOLIC)")

# The configuration and the scanner wrapper name each other's places, which
# are known only when installing: `cmake --install --prefix` may choose
# another prefix than the one the build was configured for.
install(CODE "
  set(velm_source_dir \"${CMAKE_SOURCE_DIR}\")
  set(velm_binary_dir \"${CMAKE_BINARY_DIR}\")
  set(velm_sysconfdir \"${CMAKE_INSTALL_SYSCONFDIR}\")
  set(velm_libexecdir \"${CMAKE_INSTALL_LIBEXECDIR}\")
  set(velm_mandir \"${CMAKE_INSTALL_MANDIR}\")
  set(velm_version \"${VELM_VERSION}\")")
install(SCRIPT packaging/install_configuration.cmake)
