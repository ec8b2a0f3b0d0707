#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the installed layout,
# builds a small consumer project against the installed package and checks
# that it blurs an image to the same bytes as the installed program.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR CXX "CXX_FLAGS" "LINKER_FLAGS"
set -euo pipefail
build=$1 source=$2 cxx=$3 cxx_flags=$4 linker_flags=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
for installed in bin/gaussblur share/man/man1/gaussblur.1 include/gaussblur/filter.h \
    lib/cmake/gaussblur/gaussblurConfig.cmake; do
    [ -e "$prefix/$installed" ] || { echo "not installed: $installed"; exit 1; }
done

cmake -S "$source/tests/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxx_flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/consumer" >/dev/null

head -c $((317 * 211 + 5)) /dev/urandom > "$work/image.gray"
(cd "$work" && "$prefix/bin/gaussblur" 317 211 2.5 image.gray >/dev/null)
"$work/consumer/consumer" 317 211 2.5 "$work/image.gray" "$work/consumer.gray"
cmp "$work/image.gray.out.gray" "$work/consumer.gray"
echo "installed program and library agree"
