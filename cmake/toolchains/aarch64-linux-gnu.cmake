# 64-bit ARM with Debian's g++-aarch64-linux-gnu, run under qemu-aarch64.
set(gaussblur_cross_triple aarch64-linux-gnu)
set(gaussblur_cross_processor aarch64)
set(gaussblur_cross_multiarch aarch64-linux-gnu)
set(gaussblur_cross_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
