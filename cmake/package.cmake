# SPDX-License-Identifier: MIT
# The release packages, made by `cmake --workflow --preset dist` into dist/
# at the top of the clone:
#   gaussblur_<version>_amd64.deb and gaussblur-<version>-Linux.tar.gz, one
#     install tree (the package step, CPack);
#   gaussblur-<version>.tar.gz and gaussblur-<version>-*.whl, the Python
#     package's sdist and the wheel built from it (the build step);
#   gaussblur-<version>.tgz, the npm package of the WebAssembly build (the
#     build step).
# The test step then checks each of them from the package alone
# (tests/dist). A release has every package: a tool missing for one stops
# the configure, naming the option that leaves that package out.
set(GAUSSBLUR_DIST_DIR ${PROJECT_SOURCE_DIR}/dist CACHE PATH "Where the release packages go")
option(GAUSSBLUR_PACKAGE_PYTHON "Make the Python sdist and wheel in dist/" ON)
option(GAUSSBLUR_PACKAGE_NPM "Make the npm tarball of the WebAssembly build in dist/" ON)
# Debian's interpreter, whose numpy, pybind11 and scikit-build the wheel is
# built with when no package index is reachable; a pyenv or conda python3
# first on PATH usually has none of them.
set(GAUSSBLUR_PACKAGE_PYTHON_INTERPRETER /usr/bin/python3 CACHE FILEPATH
  "The Python 3 that builds the sdist and the wheel (with build, scikit-build, numpy and pybind11)")

set(package_dir ${PROJECT_BINARY_DIR}/package)
set(package_names "")
# What every package is built from; a change to any of them makes the
# Python and npm packages again.
set(package_sources ${PROJECT_SOURCE_DIR}/CMakeLists.txt ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

# Debian keeps a package's documents in /usr/share/doc/<package>: its terms
# as copyright (machine-readable, the licence text as a field) and its
# changelog compressed; manual pages are compressed too. gzip -n leaves out
# the name and time, so the same sources give the same package.
find_program(GAUSSBLUR_GZIP gzip REQUIRED)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${licence}")
set(copyright_holder "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission is hereby granted" body_start)
string(SUBSTRING "${licence}" ${body_start} -1 licence_body)
string(STRIP "${licence_body}" licence_body)
string(REGEX REPLACE "\n\n" "\n.\n" licence_body "${licence_body}")
string(REGEX REPLACE "\n" "\n " licence_body "${licence_body}")
file(WRITE ${package_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: gaussblur

Files: *
Copyright: ${copyright_holder}
License: Expat
 ${licence_body}
")
foreach(document IN ITEMS docs/gaussblur.1 CHANGELOG.md)
  get_filename_component(name ${document} NAME)
  if(name STREQUAL "CHANGELOG.md")
    set(name changelog)
  endif()
  add_custom_command(OUTPUT ${package_dir}/${name}.gz
    COMMAND sh -c "${GAUSSBLUR_GZIP} -9n < \"$1\" > \"$2\"" sh
            ${PROJECT_SOURCE_DIR}/${document} ${package_dir}/${name}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/${document}
    VERBATIM)
endforeach()
add_custom_target(gaussblur_package_documents ALL
  DEPENDS ${package_dir}/gaussblur.1.gz ${package_dir}/changelog.gz)
install(FILES ${package_dir}/gaussblur.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${package_dir}/copyright ${package_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The .deb and the .tar.gz, copied into dist/ once made
# (cmake/copy_packages.cmake).
set(CPACK_PACKAGE_NAME gaussblur)
set(CPACK_PACKAGE_VENDOR "the gaussblur authors")
set(CPACK_PACKAGE_CONTACT "the gaussblur authors <gaussblur@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "\
gaussblur blurs batches of raw 8-bit grey images with a fixed 33-tap
Gaussian filter and reports how long the work took. Its output bytes are
defined exactly: the same on every machine, compiler and code path, and
unchanged within a major version.
.
This package holds the gaussblur tool and its manual page, and the filter
library for C++ programs: static and shared, with its header, a CMake
package (find_package(gaussblur)) and a pkg-config file.")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack calls ldconfig from postinst and postrm only for libraries directly
# in /usr/lib; Debian's dpkg runs it through this trigger, for the
# multiarch folder too.
file(WRITE ${package_dir}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${package_dir}/triggers)
set(CPACK_GAUSSBLUR_DIST_DIR ${GAUSSBLUR_DIST_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/copy_packages.cmake)
include(CPack)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_architecture
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
list(APPEND package_names gaussblur_${PROJECT_VERSION}_${deb_architecture}.deb
  gaussblur-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}.tar.gz)

if(GAUSSBLUR_PACKAGE_PYTHON)
  set(python ${GAUSSBLUR_PACKAGE_PYTHON_INTERPRETER})
  # Each module must be a real one: a folder of the same name where CMake
  # was started (a clone's own build/) imports as a namespace package, with
  # no file, and would pass for python3-build. So the check runs from the
  # build tree and asks for each module's file.
  execute_process(
    COMMAND ${python} -c "
import importlib, sysconfig, os
wanted = [('setuptools', 'python3-setuptools'), ('skbuild', 'python3-skbuild'),
          ('build', 'python3-build'), ('pip', 'python3-pip'), ('wheel', 'python3-wheel'),
          ('numpy', 'python3-numpy'), ('pybind11', 'python3-pybind11 pybind11-dev'),
          ('ensurepip', 'python3-venv')]
missing = []
for module, package in wanted:
    try:
        if getattr(importlib.import_module(module), '__file__', None) is None:
            missing.append(package)
    except Exception:
        missing.append(package)
if not os.path.exists(os.path.join(sysconfig.get_paths()['include'], 'Python.h')):
    missing.append('python3-dev')
print(' '.join(missing), end='')
"
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE missing ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT missing STREQUAL "")
    if(NOT status EQUAL 0)
      set(missing "python3-build python3-pip python3-skbuild python3-setuptools python3-wheel \
python3-numpy python3-pybind11 pybind11-dev python3-dev python3-venv")
    endif()
    message(FATAL_ERROR " ${python} cannot build the Python packages offline (Debian: apt-get "
      "install ${missing}). Another interpreter: -DGAUSSBLUR_PACKAGE_PYTHON_INTERPRETER=...; a "
      "release without them: -DGAUSSBLUR_PACKAGE_PYTHON=OFF")
  endif()
  file(GLOB_RECURSE python_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/* ${PROJECT_SOURCE_DIR}/src/* ${PROJECT_SOURCE_DIR}/tools/*
    ${PROJECT_SOURCE_DIR}/python/gaussblur/* ${PROJECT_SOURCE_DIR}/python/src/*)
  add_custom_command(OUTPUT ${package_dir}/python.stamp
    COMMAND ${PROJECT_SOURCE_DIR}/tools/make_python_packages.sh ${python}
            ${PROJECT_SOURCE_DIR} ${GAUSSBLUR_DIST_DIR} ${PROJECT_VERSION}
            ${PROJECT_BINARY_DIR}/python-packages
    COMMAND ${CMAKE_COMMAND} -E touch ${package_dir}/python.stamp
    DEPENDS ${python_sources} ${package_sources}
            ${PROJECT_SOURCE_DIR}/python/CMakeLists.txt ${PROJECT_SOURCE_DIR}/docs/python.md
            ${PROJECT_SOURCE_DIR}/setup.py ${PROJECT_SOURCE_DIR}/pyproject.toml
            ${PROJECT_SOURCE_DIR}/MANIFEST.in ${PROJECT_SOURCE_DIR}/README.md
    USES_TERMINAL
    VERBATIM)
  add_custom_target(gaussblur_package_python ALL DEPENDS ${package_dir}/python.stamp)
  list(APPEND package_names gaussblur-${PROJECT_VERSION}.tar.gz
    "gaussblur-${PROJECT_VERSION}-*.whl")
endif()

if(GAUSSBLUR_PACKAGE_NPM)
  find_program(GAUSSBLUR_EMCMAKE_EMCC emcc)
  find_program(GAUSSBLUR_NPM npm)
  if(NOT GAUSSBLUR_EMCMAKE_EMCC OR NOT GAUSSBLUR_NPM)
    message(FATAL_ERROR " emscripten or npm not found: the npm package cannot be built "
      "(Debian: apt-get install emscripten node-acorn npm); a release without it: "
      "-DGAUSSBLUR_PACKAGE_NPM=OFF")
  endif()
  file(GLOB_RECURSE npm_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/* ${PROJECT_SOURCE_DIR}/src/* ${PROJECT_SOURCE_DIR}/js/*)
  add_custom_command(OUTPUT ${package_dir}/npm.stamp
    COMMAND ${PROJECT_SOURCE_DIR}/tools/make_npm_package.sh ${PROJECT_SOURCE_DIR}
            ${GAUSSBLUR_DIST_DIR} ${PROJECT_VERSION} ${PROJECT_BINARY_DIR}/wasm
    COMMAND ${CMAKE_COMMAND} -E touch ${package_dir}/npm.stamp
    DEPENDS ${npm_sources} ${package_sources}
    USES_TERMINAL
    VERBATIM)
  add_custom_target(gaussblur_package_npm ALL DEPENDS ${package_dir}/npm.stamp)
  list(APPEND package_names gaussblur-${PROJECT_VERSION}.tgz)
endif()

enable_testing()
add_subdirectory(tests/dist)
