# Installation layout and the Debian package: hv-cli and hv-sandbox, the shells' completion
# scripts (written by the built hv-cli) and the gzipped hv-cli(1) page from tools/manpage.
include(GNUInstallDirs)

set(completion_dir ${CMAKE_BINARY_DIR}/completions)
set(completion_files)
foreach(shell bash zsh fish)
  set(file ${completion_dir}/hv-cli.${shell})
  add_custom_command(
    OUTPUT ${file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${completion_dir}
    # The hook only checks that the socket path exists; the cache file always does.
    COMMAND ${CMAKE_COMMAND} -E env HV_CLI_QUARANTINE_SOCKET_ADDR=${CMAKE_BINARY_DIR}/CMakeCache.txt
            sh ${CMAKE_CURRENT_LIST_DIR}/completion.sh $<TARGET_FILE:hv-cli> ${shell} ${file}
    DEPENDS hv-cli ${CMAKE_CURRENT_LIST_DIR}/completion.sh
    COMMENT "Writing the ${shell} completion of hv-cli"
    VERBATIM)
  list(APPEND completion_files ${file})
endforeach()
add_custom_target(completions ALL DEPENDS ${completion_files})

install(TARGETS hv-cli hv-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${completion_dir}/hv-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME hv-cli)
install(FILES ${completion_dir}/hv-cli.zsh
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions RENAME _hv-cli)
install(FILES ${completion_dir}/hv-cli.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d RENAME hv-cli.fish)
install(FILES ${HV_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hv-cli)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "hv-cli developers")
set(CPACK_PACKAGE_CONTACT "hv-cli developers <hv-cli@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "command-line administration client of the Halvane quarantine service")
# The summary is the synopsis line; this is the extended description below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "hv-cli lists, shows, releases and deletes the emails that the Halvane mail filter holds in
quarantine, changes per-account quarantine settings, manages the sender, recipient and
authenticated-user whitelists, and reads and sets sending limits through the service's Activity
Monitor, over the service's local Unix-domain socket.
.
The package also holds hv-sandbox, an in-memory stand-in for the service to try hv-cli and
scripts against.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps reads the binaries' needs into Depends: the C library, for hv-sandbox.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
