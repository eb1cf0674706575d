# Runs in CPack between the installation into the staging folder and the making of each package,
# for what differs between the package formats.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/cli${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${root}/bin/hv-cli")
  message(FATAL_ERROR "pre_build.cmake: hv-cli is not staged under ${root}")
endif()
if(CPACK_GENERATOR STREQUAL "DEB")
  file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
  configure_file("${CPACK_HV_LINTIAN_OVERRIDES}" "${root}/share/lintian/overrides/hv-cli" COPYONLY)
  set(sandbox_root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/sandbox${CPACK_PACKAGING_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${sandbox_root}/share/lintian/overrides")
  configure_file("${CPACK_HV_LINTIAN_SANDBOX_OVERRIDES}"
                 "${sandbox_root}/share/lintian/overrides/hv-sandbox" COPYONLY)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  # zsh on the RHEL family looks for completion functions in site-functions; Debian's zsh adds
  # vendor-completions for packages.
  file(MAKE_DIRECTORY "${root}/share/zsh/site-functions")
  file(RENAME "${root}/share/zsh/vendor-completions/_hv-cli"
       "${root}/share/zsh/site-functions/_hv-cli")
  file(REMOVE_RECURSE "${root}/share/zsh/vendor-completions")
endif()
