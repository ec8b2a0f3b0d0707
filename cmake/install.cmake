# SPDX-License-Identifier: MIT
# cmake --install BUILD --prefix P gives P/bin/gaussblur, the man page, the
# licence in P/share/doc/gaussblur, and the filter library with filter.h, a
# CMake package and a pkg-config file: another project's
# find_package(gaussblur) then provides the target gaussblur::filter, and
# pkg-config --cflags --libs gaussblur its flags.
# Each file belongs to one of the Debian packages (cmake/package.cmake):
# tool, the tool and its manual page; library, the shared library under its
# soname alone; development, what building against it needs. A plain
# cmake --install installs all three.
include(CMakePackageConfigHelpers)

install(TARGETS gaussblur RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
set(gaussblur_installed_libraries gaussblur_filter)
if(GAUSSBLUR_PACKAGES)
  list(APPEND gaussblur_installed_libraries gaussblur_filter_static)
endif()
install(TARGETS ${gaussblur_installed_libraries}
  EXPORT gaussblurTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
    NAMELINK_COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/gaussblur COMPONENT development)
# The terms travel with every installed copy: the MIT licence. Packages
# put it, the changelog and the manual page where Debian keeps them
# (cmake/package.cmake).
if(NOT GAUSSBLUR_PACKAGES)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/gaussblur.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(gaussblur_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/gaussblur)
install(EXPORT gaussblurTargets NAMESPACE gaussblur:: DESTINATION ${gaussblur_package_dir}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/gaussblurConfig.cmake.in
  ${PROJECT_BINARY_DIR}/gaussblurConfig.cmake
  INSTALL_DESTINATION ${gaussblur_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/gaussblurConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/gaussblurConfig.cmake
  ${PROJECT_BINARY_DIR}/gaussblurConfigVersion.cmake
  DESTINATION ${gaussblur_package_dir} COMPONENT development)

# The pkg-config file finds the prefix from its own place, like the CMake
# package, so a tree installed with --prefix P or moved later still works.
set(gaussblur_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(GAUSSBLUR_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(GAUSSBLUR_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH gaussblur_pc_up /root/${gaussblur_pc_dir} /root)
  string(REGEX REPLACE "/$" "" gaussblur_pc_up "${gaussblur_pc_up}")
  set(GAUSSBLUR_PC_PREFIX "\${pcfiledir}/${gaussblur_pc_up}")
  set(GAUSSBLUR_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(GAUSSBLUR_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(GAUSSBLUR_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# Its comment names the terms that lie beside it: the licence itself from
# cmake --install, Debian's copyright file in the -dev package (and in the
# tarball, which holds every package's files).
if(GAUSSBLUR_PACKAGES)
  set(GAUSSBLUR_PC_TERMS "${CMAKE_INSTALL_DATAROOTDIR}/doc/libgaussblur-dev/copyright")
else()
  set(GAUSSBLUR_PC_TERMS "${CMAKE_INSTALL_DOCDIR}/LICENSE")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/gaussblur.pc.in ${PROJECT_BINARY_DIR}/gaussblur.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/gaussblur.pc DESTINATION ${gaussblur_pc_dir}
  COMPONENT development)
