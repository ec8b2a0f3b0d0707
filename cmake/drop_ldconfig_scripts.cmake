# SPDX-License-Identifier: MIT
# Run by CPack after each generator, before the packages are copied to
# dist/. CPack 3.25 gives every package with a shared library below /usr/lib
# a postinst and a postrm that call ldconfig, and has no switch against it;
# Debian's library packages have no such scripts, since dpkg's ldconfig
# trigger (which the library package activates) runs it once for every
# package installed. Each .deb whose scripts are exactly CPack's ldconfig
# calls is unpacked, left without them and packed again; any other script
# is kept.
set(cpack_ldconfig_postinst "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"configure\" ]; then\n\tldconfig\nfi\n")
set(cpack_ldconfig_postrm "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"remove\" ]; then\n\tldconfig\nfi\n")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/without_ldconfig_scripts)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  set(dropped "")
  foreach(script IN ITEMS postinst postrm)
    if(EXISTS ${tree}/DEBIAN/${script})
      file(READ ${tree}/DEBIAN/${script} text)
      if(text STREQUAL "${cpack_ldconfig_${script}}")
        file(REMOVE ${tree}/DEBIAN/${script})
        list(APPEND dropped ${script})
      endif()
    endif()
  endforeach()
  if(dropped)
    # gzip as CPack packs; root as the owner of every file, as CPack gives.
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package}
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    get_filename_component(name ${package} NAME)
    string(REPLACE ";" " and " dropped "${dropped}")
    message(STATUS "${name}: without CPack's ldconfig ${dropped}")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
