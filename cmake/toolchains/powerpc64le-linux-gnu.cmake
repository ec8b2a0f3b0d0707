# 64-bit POWER, little-endian with Debian's g++-powerpc64le-linux-gnu, run under qemu-ppc64le.
set(gaussblur_cross_triple powerpc64le-linux-gnu)
set(gaussblur_cross_processor ppc64le)
set(gaussblur_cross_multiarch powerpc64le-linux-gnu)
set(gaussblur_cross_qemu qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
