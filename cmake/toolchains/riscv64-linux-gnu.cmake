# 64-bit RISC-V with Debian's g++-riscv64-linux-gnu, run under qemu-riscv64.
# Debian 12 has no riscv64 multiarch archive, so GoogleTest is built for the
# target from the sources of Debian's googletest package (see the preset).
set(gaussblur_cross_triple riscv64-linux-gnu)
set(gaussblur_cross_processor riscv64)
set(gaussblur_cross_multiarch riscv64-linux-gnu)
set(gaussblur_cross_qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
