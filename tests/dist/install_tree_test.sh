#!/usr/bin/env bash
# The Debian packages or the tarball of the same install tree, from the
# files alone: unpacked into an empty folder (dpkg-deb -x for each .deb), the
# tree must hold every file a user installs, each stating the version, and
# each .deb just its own share of them with the right dependencies; the
# binaries must be hardened as Debian's own are; its tool must blur the
# corpus to the corpus's digests; and programs built against its header and
# libraries alone - through its CMake package, its pkg-config file and its
# static archive - must give the same bytes.
# Usage: install_tree_test.sh deb|tgz VERSION SOURCE_DIR CXX PACKAGE...
#   (for deb the tool's, the library's and the -dev package, in that order)
set -euo pipefail
kind=$1 version=$2 source=$(realpath "$3") cxx=$4
shift 4
major=${version%%.*}
packages=()
for package; do
    [ -f "$package" ] || { echo "no $package: make it with cmake --workflow --preset dist"; exit 1; }
    packages+=("$(realpath "$package")")
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/root"
failed=0
case $kind in
deb)
    [ ${#packages[@]} -eq 3 ] || { echo "deb wants three packages, not ${#packages[@]}"; exit 1; }
    tool=${packages[0]} library=${packages[1]} development=${packages[2]}
    for package in "${packages[@]}"; do
        dpkg-deb -x "$package" "$work/root"
        [ "$(dpkg-deb -f "$package" Version)" = "$version" ] ||
            { echo "$(basename "$package")'s Version is '$(dpkg-deb -f "$package" Version)'"; exit 1; }
        [ "$(dpkg-deb -f "$package" Source)" = gaussblur ] ||
            { echo "$(basename "$package") names no Source gaussblur"; failed=1; }
        # dpkg's ldconfig trigger does what these scripts would.
        if dpkg-deb --ctrl-tarfile "$package" | tar -t | grep -E -q '(postinst|postrm)$'; then
            echo "$(basename "$package") has maintainer scripts"
            failed=1
        fi
    done
    prefix="$work/root/usr"
    # Each package holds its own share of the tree, which a user who needs
    # one of them gets alone: its files, as patterns over dpkg-deb -c.
    multiarch=$(cd "$prefix" && find lib -name "libgaussblur-filter.so.$version" -printf '%h\n')
    lib=usr/$multiarch
    only_these() { # PACKAGE PATTERN...
        local package=$1 listed unexpected
        shift
        listed=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print substr($6, 3) }')
        unexpected=$(printf '%s\n' "$listed" | grep -v -x -E "$(IFS='|'; echo "$*")" || true)
        [ -z "$unexpected" ] ||
            { printf '%s also holds:\n%s\n' "$(basename "$package")" "$unexpected"; failed=1; }
        for pattern; do
            printf '%s\n' "$listed" | grep -q -x -E "$pattern" ||
                { echo "$(basename "$package") lacks $pattern"; failed=1; }
        done
    }
    only_these "$tool" usr/bin/gaussblur usr/share/man/man1/gaussblur.1.gz \
        usr/share/doc/gaussblur/copyright usr/share/doc/gaussblur/changelog.gz
    only_these "$library" "$lib/libgaussblur-filter\.so\.$major" \
        "$lib/libgaussblur-filter\.so\.$version" \
        "usr/share/doc/libgaussblur-filter$major/copyright" \
        "usr/share/doc/libgaussblur-filter$major/changelog\.gz"
    only_these "$development" usr/include/gaussblur/filter.h usr/include/gaussblur/gaussblur.h \
        "$lib/libgaussblur-filter\.so" "$lib/libgaussblur-filter\.a" \
        "$lib/cmake/gaussblur/gaussblur(Config|ConfigVersion|Targets|Targets-release)\.cmake" \
        "$lib/pkgconfig/gaussblur\.pc" usr/share/doc/libgaussblur-dev/copyright \
        usr/share/doc/libgaussblur-dev/changelog.gz
    # The -dev package needs the library of its own version; the library's
    # shlibs file gives a program built against it its dependency.
    depends=$(dpkg-deb -f "$development" Depends)
    [ "$depends" = "libgaussblur-filter$major (= $version)" ] ||
        { echo "libgaussblur-dev depends on '$depends'"; failed=1; }
    dpkg-deb -I "$library" shlibs | grep -q -x "libgaussblur-filter $major libgaussblur-filter$major (>= $version)" ||
        { echo "the library's shlibs: $(dpkg-deb -I "$library" shlibs)"; failed=1; }
    dpkg-deb -I "$library" triggers | grep -q -x 'activate-noawait ldconfig' ||
        { echo "the library does not activate ldconfig's trigger"; failed=1; }
    if dpkg-deb -f "$tool" Depends | grep -q libgaussblur; then
        echo "the tool depends on the library package, whose objects it carries"
        failed=1
    fi
    ;;
tgz)
    tar -xzf "${packages[0]}" -C "$work/root"
    prefix="$work/root/gaussblur-$version-Linux"
    # What developing.md says the tarball needs of another Linux: glibc 2.34
    # and of libstdc++ its oldest C++ ABI alone.
    for binary in "$prefix/bin/gaussblur" "$prefix"/lib/*/libgaussblur-filter.so.*.*.*; do
        needed=$(readelf -V -W "$binary" | sed -n 's/.*Name: \([A-Z]*_[0-9.]*\).*/\1/p' | sort -u)
        newest_glibc=$(printf '%s\n' "$needed" | sed -n 's/^GLIBC_//p' | sort -V | tail -n 1)
        other=$(printf '%s\n' "$needed" | grep -v -x -E 'GLIBC_[0-9.]+|CXXABI_1\.3' || true)
        if [ "$(printf '%s\n' "$newest_glibc" 2.34 | sort -V | tail -n 1)" != 2.34 ] ||
            [ -n "$other" ]; then
            echo "${binary#"$prefix/"} needs GLIBC_$newest_glibc and ${other:-nothing else}," \
                "beyond glibc 2.34 and CXXABI_1.3: change what developing.md says the tarball needs"
            failed=1
        fi
    done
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
    share/doc/gaussblur/copyright share/doc/gaussblur/changelog.gz \
    "share/doc/libgaussblur-filter$major/copyright" share/doc/libgaussblur-dev/copyright; do
    [ -e "$prefix/$installed" ] || { echo "not in the package: $installed"; exit 1; }
done

# The version wherever the package states it.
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
    sed -n 's/^gaussblur (\([^)]*\)) .*/\1/p' | head -n 1)"
grep -q '^License: Expat' "$prefix/share/doc/gaussblur/copyright" ||
    { echo "copyright names no licence"; failed=1; }
# The pkg-config file names the terms beside it.
terms=$(sed -n 's/^# gaussblur is licensed under the MIT licence (\(.*\))\.$/\1/p' \
    "$prefix/$libdir/pkgconfig/gaussblur.pc")
if [ -z "$terms" ] || [ ! -f "$prefix/$terms" ]; then
    echo "gaussblur.pc names the terms '$terms', which the package does not hold"
    failed=1
fi

# Hardened as Debian's own packages are (dpkg-buildflags with
# hardening=+all): the tool a PIE, both bound at once with read-only
# relocations, stack protector and fortified calls in use. The objects are
# built for control-flow protection, whose property note reaches a linked
# binary only where the C library's start files carry it too (Debian 12's
# do not): the archive's objects show it.
hardened() { # FILE
    local file=$1 what=${1#"$prefix/"}
    readelf -d "$file" | grep -q -E '\((FLAGS|FLAGS_1)\).*[ :](BIND_NOW|NOW)' ||
        { echo "$what is not bound at once (no BIND_NOW)"; failed=1; }
    readelf -l -W "$file" | grep -q GNU_RELRO || { echo "$what has no GNU_RELRO"; failed=1; }
    readelf --dyn-syms -W "$file" | grep -q ' __stack_chk_fail' ||
        { echo "$what has no stack protector"; failed=1; }
    readelf --dyn-syms -W "$file" | grep -q -E ' __[a-z_]+_chk(@|$)' ||
        { echo "$what calls no fortified function"; failed=1; }
}
hardened "$prefix/bin/gaussblur"
readelf -d "$prefix/bin/gaussblur" | grep -q '(FLAGS_1).*PIE' ||
    { echo "bin/gaussblur is not a PIE"; failed=1; }
hardened "$prefix/$libdir/libgaussblur-filter.so.$version"
if [ "$(uname -m)" = x86_64 ]; then
    unprotected=$(readelf -n -W "$prefix/$libdir/libgaussblur-filter.a" | awk '
        /^File: / { if (file != "" && !cet) print file; file = $2; sub(/.*\//, "", file); cet = 0 }
        /x86 feature: IBT, SHSTK/ { cet = 1 }
        END { if (file != "" && !cet) print file }')
    [ -z "$unprotected" ] ||
        { printf 'built without -fcf-protection:\n%s\n' "$unprotected"; failed=1; }
fi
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

echo "$kind: files, versions, hardening, tool, CMake, pkg-config and static programs agree"
