# Shared part of the cross toolchains: Debian's cross compiler for
# gaussblur_cross_triple, the target's multiarch libraries (GoogleTest) from
# /usr/lib/<multiarch>, and qemu-user to run what it builds. There is no
# binfmt registration on the CI machines, so every target program, tests
# included, is started through CMAKE_CROSSCOMPILING_EMULATOR; -L points qemu
# at the target's dynamic loader and C library.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${gaussblur_cross_processor})
set(CMAKE_C_COMPILER ${gaussblur_cross_triple}-gcc)
set(CMAKE_CXX_COMPILER ${gaussblur_cross_triple}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${gaussblur_cross_multiarch})

find_program(gaussblur_qemu ${gaussblur_cross_qemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${gaussblur_qemu} -L /usr/${gaussblur_cross_triple})

