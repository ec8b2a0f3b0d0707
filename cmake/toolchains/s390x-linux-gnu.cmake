# IBM Z, big-endian with Debian's g++-s390x-linux-gnu, run under qemu-s390x.
set(gaussblur_cross_triple s390x-linux-gnu)
set(gaussblur_cross_processor s390x)
set(gaussblur_cross_multiarch s390x-linux-gnu)
set(gaussblur_cross_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
