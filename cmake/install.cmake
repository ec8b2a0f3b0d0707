# cmake --install BUILD --prefix P gives P/bin/gaussblur, the man page, and
# the filter library with filter.h and a CMake package: another project's
# find_package(gaussblur) then provides the target gaussblur::filter.
include(CMakePackageConfigHelpers)

install(TARGETS gaussblur RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS gaussblur_filter
  EXPORT gaussblurTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/gaussblur)
install(FILES ${PROJECT_SOURCE_DIR}/docs/gaussblur.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(gaussblur_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/gaussblur)
install(EXPORT gaussblurTargets NAMESPACE gaussblur:: DESTINATION ${gaussblur_package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/gaussblurConfig.cmake.in
  ${PROJECT_BINARY_DIR}/gaussblurConfig.cmake
  INSTALL_DESTINATION ${gaussblur_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/gaussblurConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/gaussblurConfig.cmake
  ${PROJECT_BINARY_DIR}/gaussblurConfigVersion.cmake
  DESTINATION ${gaussblur_package_dir})
