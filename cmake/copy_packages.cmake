# SPDX-License-Identifier: MIT
# Run by CPack after each generator: the package it made goes to dist/
# beside the Python and npm packages, and CPack's own working files stay in
# the build tree.
file(MAKE_DIRECTORY ${CPACK_GAUSSBLUR_DIST_DIR})
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(COPY ${package} DESTINATION ${CPACK_GAUSSBLUR_DIST_DIR})
  get_filename_component(name ${package} NAME)
  message(STATUS "dist/${name}")
endforeach()
