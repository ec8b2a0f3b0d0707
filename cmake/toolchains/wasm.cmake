# WebAssembly with Debian's emscripten, run under node. Every program, tests
# included, is started through CMAKE_CROSSCOMPILING_EMULATOR, as the qemu-user
# cross builds start theirs: node with run_under_node.js, which gives a
# program the argument 0 it is told (-0 name), as qemu's -0 does.
#
# Programs are linked with their WebAssembly inside the JavaScript
# (SINGLE_FILE): node 18 and 20 would otherwise fetch() the .wasm by a file
# path, which fails. NODERAWFS gives them the real file system and standard
# streams; EXIT_RUNTIME makes exit() the process's exit status. Memory grows
# on demand up to WebAssembly's 2 GiB default, so the largest images (two
# 2 GiB buffers) cannot be blurred here and the tool reports "Out of memory".
# No -pthread: the module is single-threaded.
find_file(gaussblur_emscripten_platform Emscripten.cmake
  PATHS /usr/share/emscripten/cmake/Modules/Platform
        $ENV{EMSCRIPTEN}/cmake/Modules/Platform
  NO_DEFAULT_PATH REQUIRED)
# Debian's emscripten runs Debian's node (18 in bookworm); a node on PATH
# (such as 20) serves as well.
find_program(gaussblur_node NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${gaussblur_node} ${CMAKE_CURRENT_LIST_DIR}/run_under_node.js)
include(${gaussblur_emscripten_platform})

set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-sSINGLE_FILE=1 -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1")
