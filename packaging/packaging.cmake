# Installation layout and the packages. Two components: "cli" (hv-cli, the shells' completion
# scripts written by the built hv-cli, hv-cli(1) from tools/manpage, its documents) for the mail
# server, and "sandbox" (the stand-in service, hv-sandbox(1), its systemd unit, the sample seed)
# for trying hv-cli out, which has no place on a production server. Each becomes a .deb and an
# .rpm of its own. Both formats carry one history: the RPM changelog is written from the Debian
# one.
include(GNUInstallDirs)

set(HV_PACKAGE_MAINTAINER "hv-cli authors <hv-cli@halvane.net>"
    CACHE STRING "Maintainer named in the packages")
set(HV_PACKAGE_URL "https://halvane.net/hv-cli" CACHE STRING "Home page named in the packages")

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

# Documents that Debian wants compressed: gzip -n leaves out name and time, so the same input
# always gives the same bytes.
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
set(HV_SANDBOX_MANPAGE ${PROJECT_SOURCE_DIR}/tools/sandbox/hv-sandbox.1 CACHE INTERNAL "")
set(gzipped)
foreach(pair "changelog.gz=${CMAKE_CURRENT_LIST_DIR}/changelog"
             "hv-sandbox.1.gz=${HV_SANDBOX_MANPAGE}")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 source)
  add_custom_command(
    OUTPUT ${packaging_out}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${source} ${packaging_out}/${name}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND gzipped ${packaging_out}/${name})
endforeach()
set(rpm_changelog ${packaging_out}/rpm-changelog)
add_custom_command(
  OUTPUT ${rpm_changelog}
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_LIST_DIR}/changelog -DOUT=${rpm_changelog}
          -DRELEASE=1 -P ${CMAKE_CURRENT_LIST_DIR}/rpm_changelog.cmake
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog ${CMAKE_CURRENT_LIST_DIR}/rpm_changelog.cmake
  VERBATIM)
add_custom_target(package_documents ALL DEPENDS ${gzipped} ${rpm_changelog})

# The program for the mail server.
install(TARGETS hv-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
install(FILES ${completion_dir}/hv-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME hv-cli
        COMPONENT cli)
install(FILES ${completion_dir}/hv-cli.zsh
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions RENAME _hv-cli COMPONENT cli)
install(FILES ${completion_dir}/hv-cli.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d RENAME hv-cli.fish
        COMPONENT cli)
install(FILES ${HV_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${packaging_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/hv-cli COMPONENT cli)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/README.hv-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/hv-cli
        RENAME README COMPONENT cli)
# The metrics for the node exporter every minute. Installed, not enabled: no package script enables
# or starts them.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/hv-cli-metrics.service
              ${CMAKE_CURRENT_LIST_DIR}/hv-cli-metrics.timer
        DESTINATION lib/systemd/system COMPONENT cli)
# Example definitions of the checks for Nagios and Icinga 2.
install(FILES ${PROJECT_SOURCE_DIR}/docs/monitoring/nagios.cfg
              ${PROJECT_SOURCE_DIR}/docs/monitoring/icinga2.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/hv-cli/examples COMPONENT cli)

# The stand-in service, for trying hv-cli and scripts.
install(TARGETS hv-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sandbox)
install(FILES ${packaging_out}/hv-sandbox.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT sandbox)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${packaging_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/hv-sandbox COMPONENT sandbox)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/README.hv-sandbox
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/hv-sandbox RENAME README COMPONENT sandbox)
# Installed, not enabled: no package script enables or starts it.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/hv-sandbox.service
        DESTINATION lib/systemd/system COMPONENT sandbox)
# The unit's group.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/hv-sandbox.sysusers DESTINATION lib/sysusers.d
        RENAME hv-sandbox.conf COMPONENT sandbox)
install(FILES ${PROJECT_SOURCE_DIR}/tools/sandbox/sample-seed.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/hv-sandbox/examples COMPONENT sandbox)

set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL cli sandbox)
set(CPACK_PACKAGE_NAME hv-cli)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "hv-cli authors")
set(CPACK_PACKAGE_CONTACT "${HV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${HV_PACKAGE_URL}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/pre_build.cmake)

set(cli_summary "command-line administration client of the Halvane quarantine service")
set(cli_description
    "hv-cli lists, shows, releases and deletes the emails that the Halvane mail
filter holds in quarantine, changes per-account quarantine settings, manages
the sender, recipient and authenticated-user whitelists, and reads and sets
sending limits through the service's Activity Monitor, over the service's
local Unix-domain socket.")
set(sandbox_summary "in-memory stand-in for the Halvane quarantine service")
set(sandbox_description
    "hv-sandbox serves the quarantine API and the Activity Monitor API of the
Halvane quarantine service from memory on a Unix-domain socket, from sample
data or a seed file, so that hv-cli and scripts built on it can be tried
without a mail server. Changes last until it stops. It is not meant for
production servers.")

# Debian: one package per component, both from the source "hv-cli".
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE hv-cli)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
# dpkg-shlibdeps reads the binaries' needs into Depends: the C and C++ runtimes, and zlib for
# hv-cli.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME hv-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION "${cli_summary}\n${cli_description}")
# Without bash-completion, bash loads no completion script at all.
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS bash-completion)
# Every recipe of the manual reads the JSON output with jq.
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS jq)
set(CPACK_DEBIAN_SANDBOX_PACKAGE_NAME hv-sandbox)
set(CPACK_DEBIAN_SANDBOX_DESCRIPTION "${sandbox_summary}\n${sandbox_description}")
set(CPACK_DEBIAN_SANDBOX_PACKAGE_SUGGESTS "hv-cli, jq")
# The unit: systemd learns of it on install and upgrade, and it is stopped on removal.
set(CPACK_DEBIAN_SANDBOX_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/deb-hv-sandbox/postinst ${CMAKE_CURRENT_LIST_DIR}/deb-hv-sandbox/prerm
    ${CMAKE_CURRENT_LIST_DIR}/deb-hv-sandbox/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# lintian's overrides, each with its reason, travel in the .deb only (pre_build.cmake adds them).
set(CPACK_HV_LINTIAN_OVERRIDES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides.hv-cli)
set(CPACK_HV_LINTIAN_SANDBOX_OVERRIDES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides.hv-sandbox)

# RPM, for the RHEL family: the same components and files; rpmbuild finds the libraries needed.
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
# Ours, and the licence of what the binaries embed (debian/copyright names it).
set(CPACK_RPM_PACKAGE_LICENSE "Proprietary and BSL-1.0")
set(CPACK_RPM_PACKAGE_URL "${HV_PACKAGE_URL}")
# It ships a systemd unit with fixed paths: installed anywhere else, nothing would work.
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_CLI_PACKAGE_NAME hv-cli)
set(CPACK_RPM_CLI_PACKAGE_SUMMARY "${cli_summary}")
set(CPACK_RPM_CLI_PACKAGE_DESCRIPTION "${cli_description}")
set(CPACK_RPM_CHANGELOG_FILE ${rpm_changelog})
# The weak dependencies, as the .debs have them. CPack of CMake 3.25 writes no Recommends, and
# writes Suggests only where `rpm --suggests` succeeds without a package, which it never does; the
# tags go into each package's preamble on lines of their own after its Group.
set(CPACK_RPM_CLI_PACKAGE_GROUP
    "Applications/System\nRecommends: bash-completion\nSuggests: jq")
set(CPACK_RPM_SANDBOX_PACKAGE_GROUP "Applications/System\nSuggests: hv-cli\nSuggests: jq")
# The copyright is the licence file: rpm -q --licensefiles names it, and it stays installed on
# systems that leave documentation out.
set(CPACK_RPM_CLI_USER_FILELIST "%license /usr/share/doc/hv-cli/copyright")
set(CPACK_RPM_SANDBOX_USER_FILELIST "%license /usr/share/doc/hv-sandbox/copyright")
set(CPACK_RPM_SANDBOX_PACKAGE_NAME hv-sandbox)
set(CPACK_RPM_SANDBOX_PACKAGE_SUMMARY "${sandbox_summary}")
set(CPACK_RPM_SANDBOX_PACKAGE_DESCRIPTION "${sandbox_description}")
set(CPACK_RPM_SANDBOX_POST_INSTALL_SCRIPT_FILE ${CMAKE_CURRENT_LIST_DIR}/rpm-hv-sandbox/post.sh)
set(CPACK_RPM_SANDBOX_PRE_UNINSTALL_SCRIPT_FILE ${CMAKE_CURRENT_LIST_DIR}/rpm-hv-sandbox/preun.sh)
set(CPACK_RPM_SANDBOX_POST_UNINSTALL_SCRIPT_FILE ${CMAKE_CURRENT_LIST_DIR}/rpm-hv-sandbox/postun.sh)
# The shells' and systemd's folders belong to their own packages.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/bash-completion /usr/share/bash-completion/completions /usr/share/zsh
    /usr/share/zsh/site-functions /usr/share/fish /usr/share/fish/vendor_completions.d
    /usr/share/man /usr/share/man/man1 /usr/lib/systemd /usr/lib/systemd/system /usr/lib/sysusers.d)
include(CPack)
