#!/usr/bin/env bash
# The Debian package or the tarball of the same install tree, from the file
# alone: unpacked into an empty folder (dpkg-deb -x for the .deb), it must
# hold every file a user installs, each stating the version; its tool must
# blur the corpus to the corpus's digests; and programs built against its
# header and libraries alone - through its CMake package, its pkg-config
# file and its static archive - must give the same bytes.
# Usage: install_tree_test.sh deb|tgz PACKAGE VERSION SOURCE_DIR CXX
set -euo pipefail
kind=$1 package=$(realpath "$2") version=$3 source=$(realpath "$4") cxx=$5
major=${version%%.*}
[ -f "$package" ] || { echo "no $package: make it with cmake --workflow --preset dist"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/root"
case $kind in
deb)
    dpkg-deb -x "$package" "$work/root"
    prefix="$work/root/usr"
    [ "$(dpkg-deb -f "$package" Version)" = "$version" ] ||
        { echo "the package's Version is '$(dpkg-deb -f "$package" Version)'"; exit 1; }
    ;;
tgz)
    tar -xzf "$package" -C "$work/root"
    prefix="$work/root/gaussblur-$version-Linux"
    ;;
esac
[ -d "$prefix" ] || { echo "no $prefix in the package:"; ls -R "$work/root" | head; exit 1; }
cd "$work"

libdir=$(cd "$prefix" && find lib -name pkgconfig -type d | head -n 1)
libdir=${libdir%/pkgconfig}
[ -n "$libdir" ] || { echo "no pkgconfig folder under lib"; exit 1; }
for installed in bin/gaussblur share/man/man1/gaussblur.1.gz include/gaussblur/filter.h \
    include/gaussblur/gaussblur.h \
    "$libdir/libgaussblur-filter.a" "$libdir/libgaussblur-filter.so" \
    "$libdir/libgaussblur-filter.so.$major" "$libdir/libgaussblur-filter.so.$version" \
    "$libdir/cmake/gaussblur/gaussblurConfig.cmake" \
    "$libdir/cmake/gaussblur/gaussblurConfigVersion.cmake" "$libdir/pkgconfig/gaussblur.pc" \
    share/doc/gaussblur/copyright share/doc/gaussblur/changelog.gz; do
    [ -e "$prefix/$installed" ] || { echo "not in the package: $installed"; exit 1; }
done

# The version wherever the package states it.
failed=0
expect() { # WHAT FOUND
    [ "$2" = "$version" ] || { echo "$1 says '$2', not $version"; failed=1; }
}
soname=$(readelf -d "$prefix/$libdir/libgaussblur-filter.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libgaussblur-filter.so.$major" ] || { echo "soname $soname"; failed=1; }
expect "gaussblur.pc" "$(sed -n 's/^Version: //p' "$prefix/$libdir/pkgconfig/gaussblur.pc")"
expect "gaussblurConfigVersion.cmake" "$(sed -n 's/^set(PACKAGE_VERSION "\([^"]*\)")$/\1/p' \
    "$prefix/$libdir/cmake/gaussblur/gaussblurConfigVersion.cmake")"
expect "the manual page" "$(zcat "$prefix/share/man/man1/gaussblur.1.gz" |
    sed -n 's/^\.TH GAUSSBLUR 1 [^ ]* "gaussblur \([^"]*\)".*/\1/p')"
expect "the changelog's newest release" "$(zcat "$prefix/share/doc/gaussblur/changelog.gz" |
    sed -n 's/^## \[\([0-9][^]]*\)\].*/\1/p' | head -n 1)"
grep -q '^License: Expat' "$prefix/share/doc/gaussblur/copyright" ||
    { echo "copyright names no licence"; failed=1; }
[ "$failed" -eq 0 ] || exit 1

cp -r "$source/tests/corpus" corpus
"$source/tests/corpus_test.sh" corpus "$prefix/bin/gaussblur"

# Someone else's programs, built against the package alone. Each runs over
# the corpus as the tool does: one image and output per call.
cp -r "$source/tests/consumer" consumer
export LD_LIBRARY_PATH="$prefix/$libdir"
cmake -S consumer -B cmake-consumer -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=Release > cmake-consumer.log 2>&1 || { cat cmake-consumer.log; exit 1; }
cmake --build cmake-consumer > cmake-consumer.log 2>&1 || { cat cmake-consumer.log; exit 1; }
# The same project against the archive that the CMake package names
# gaussblur::filter_static.
cp -r consumer consumer-static
sed -i 's/gaussblur::filter)/gaussblur::filter_static)/' consumer-static/CMakeLists.txt
cmake -S consumer-static -B cmake-static-consumer -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release > cmake-consumer.log 2>&1 ||
    { cat cmake-consumer.log; exit 1; }
cmake --build cmake-static-consumer > cmake-consumer.log 2>&1 || { cat cmake-consumer.log; exit 1; }
mkdir make-consumer
PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" CXX="$cxx" \
    make -s -C make-consumer -f "$work/consumer/Makefile" VPATH="$work/consumer" consumer
# shellcheck disable=SC2046 # the flags are words
"$cxx" -std=c++20 -O2 -o static-consumer consumer/consumer.cpp \
    $(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags gaussblur) \
    "$prefix/$libdir/libgaussblur-filter.a" -pthread
readelf -d cmake-consumer/consumer | grep -q "NEEDED.*libgaussblur-filter\.so\.$major" ||
    { echo "the CMake consumer does not use the shared library"; exit 1; }
readelf -d make-consumer/consumer | grep -q "NEEDED.*libgaussblur-filter\.so\.$major" ||
    { echo "the pkg-config consumer does not use the shared library"; exit 1; }
for program in static-consumer cmake-static-consumer/consumer cmake-static-consumer/libblur_plugin.so; do
    if readelf -d "$program" | grep -q 'NEEDED.*libgaussblur-filter'; then
        echo "$program uses the shared library"
        exit 1
    fi
done
each_file='w=$1 h=$2 s=$3; shift 3; for f; do "$0" "$w" "$h" "$s" "$f" "$f.out.gray" || exit 1; done'
for consumer in cmake-consumer/consumer make-consumer/consumer static-consumer \
    cmake-static-consumer/consumer; do
    echo "$consumer:"
    "$source/tests/corpus_test.sh" corpus sh -c "$each_file" "$work/$consumer"
done

echo "$(basename "$package"): files, versions, tool, CMake, pkg-config and static programs agree"
