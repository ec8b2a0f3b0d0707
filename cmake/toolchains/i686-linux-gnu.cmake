# 32-bit x86 with Debian's g++-i686-linux-gnu, run under qemu-i386.
set(gaussblur_cross_triple i686-linux-gnu)
set(gaussblur_cross_processor i686)
set(gaussblur_cross_multiarch i386-linux-gnu)
set(gaussblur_cross_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
