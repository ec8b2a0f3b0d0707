# SPDX-License-Identifier: MIT
# The release packages, made by `cmake --workflow --preset dist` into dist/
# at the top of the clone:
#   gaussblur_<version>_amd64.deb, the tool and its manual page;
#     libgaussblur-filter<major>_<version>_amd64.deb, the shared library
#     under its soname; libgaussblur-dev_<version>_amd64.deb, the headers,
#     the static library, the CMake package and the pkg-config file
#     (the package step, CPack, one package per install component);
#   gaussblur-<version>-Linux.tar.gz, the three packages' files in one tree
#     (the package step);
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

# The Debian packages, one per install component (cmake/install.cmake).
set(deb_tool gaussblur)
set(deb_library libgaussblur-filter${PROJECT_VERSION_MAJOR})
set(deb_development libgaussblur-dev)
set(package_contact "the gaussblur authors <gaussblur@users.noreply.invalid>")

# Debian keeps a package's documents in /usr/share/doc/<package>: its terms
# as copyright (machine-readable, the licence text as a field) and its
# changelog compressed, which for a package versioned without a Debian
# revision must be a Debian changelog (cmake/debian_changelog.sh); manual
# pages are compressed too. gzip -n leaves out the name and time, so the
# same sources give the same package.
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
add_custom_command(OUTPUT ${package_dir}/gaussblur.1.gz
  COMMAND sh -c "${GAUSSBLUR_GZIP} -9n < \"$1\" > \"$2\"" sh
          ${PROJECT_SOURCE_DIR}/docs/gaussblur.1 ${package_dir}/gaussblur.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/gaussblur.1
  VERBATIM)
add_custom_command(OUTPUT ${package_dir}/changelog.gz
  COMMAND sh -c "sh \"$1\" \"$2\" gaussblur \"$3\" | ${GAUSSBLUR_GZIP} -9n > \"$4\"" sh
          ${CMAKE_CURRENT_LIST_DIR}/debian_changelog.sh ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          ${package_contact} ${package_dir}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian_changelog.sh ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  VERBATIM)
add_custom_target(gaussblur_package_documents ALL
  DEPENDS ${package_dir}/gaussblur.1.gz ${package_dir}/changelog.gz)
install(FILES ${package_dir}/gaussblur.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT tool)
foreach(component IN ITEMS tool library development)
  install(FILES ${package_dir}/copyright ${package_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${deb_${component}} COMPONENT ${component})
endforeach()

# The .debs and the .tar.gz, copied into dist/ once made
# (cmake/copy_packages.cmake). The tarball is one tree of every component.
set(CPACK_PACKAGE_NAME gaussblur)
set(CPACK_PACKAGE_VENDOR "the gaussblur authors")
set(CPACK_PACKAGE_CONTACT "${package_contact}")
# Each package's description begins with its own summary line; CPack would
# put this one before every package's.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(package_about "\
gaussblur blurs batches of raw 8-bit grey images with a fixed 33-tap
Gaussian filter. Its output bytes are defined exactly: the same on every
machine, compiler and code path, and unchanged within a major version.")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "\
${PROJECT_DESCRIPTION}
${package_about}
.
This package holds the gaussblur tool, which blurs raw image files and
reports how long the work took, and its manual page.")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "\
${PROJECT_DESCRIPTION} - shared library
${package_about}
.
This package holds the shared library, with the C++ interface
(gaussblur/filter.h) and the C interface (gaussblur/gaussblur.h) that
programs built against libgaussblur-dev call.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "\
${PROJECT_DESCRIPTION} - development files
${package_about}
.
This package holds what building against the filter library needs: the
headers of its C++ interface (gaussblur/filter.h) and its C interface
(gaussblur/gaussblur.h), the static library, a CMake package
(find_package(gaussblur): gaussblur::filter and gaussblur::filter_static)
and a pkg-config file.")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_COMPONENTS_ALL tool library development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE gaussblur)
foreach(component IN ITEMS tool library development)
  string(TOUPPER ${component} name)
  set(CPACK_DEBIAN_${name}_PACKAGE_NAME ${deb_${component}})
endforeach()
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The -dev package's link and CMake package name the library of their own
# version. The tool carries the filter's objects and needs no library
# package.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${deb_library} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The soname changes with the major version, so any later release of the
# same major serves a program built against this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg runs ldconfig through this trigger once the library package is in
# place, for the multiarch folder too; the scripts CPack writes for it are
# taken out again (cmake/drop_ldconfig_scripts.cmake).
file(WRITE ${package_dir}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${package_dir}/triggers)
set(CPACK_GAUSSBLUR_DIST_DIR ${GAUSSBLUR_DIST_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/drop_ldconfig_scripts.cmake
  ${CMAKE_CURRENT_LIST_DIR}/copy_packages.cmake)
include(CPack)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_architecture
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(deb_names "")
foreach(component IN ITEMS tool library development)
  list(APPEND deb_names ${deb_${component}}_${PROJECT_VERSION}_${deb_architecture}.deb)
endforeach()
set(tgz_name gaussblur-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}.tar.gz)
list(APPEND package_names ${deb_names} ${tgz_name})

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
  # The wheel's extension is built with this build's flags, the hardening
  # of the release presets among them: CMake inside pip takes CXXFLAGS and
  # LDFLAGS from the environment.
  add_custom_command(OUTPUT ${package_dir}/python.stamp
    COMMAND ${CMAKE_COMMAND} -E env "CXXFLAGS=${CMAKE_CXX_FLAGS}"
            "LDFLAGS=${CMAKE_MODULE_LINKER_FLAGS}"
            ${PROJECT_SOURCE_DIR}/tools/make_python_packages.sh ${python}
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
