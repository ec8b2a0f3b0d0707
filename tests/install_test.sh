#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses the package as other
# projects would: a CMake program, a plugin (a shared library carrying the
# static filter), a plain Makefile program through pkg-config, the README's
# library example as written there, and the C example of
# docs/c_interface.md compiled as C99 through pkg-config; then builds and installs the
# other kind of library (shared after a static build, static after a shared
# one) from the same sources and checks both packages. Every program must
# blur an image to the same bytes as the installed program.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR CXX "CXX_FLAGS" "LINKER_FLAGS"
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2") cxx=$3 cxx_flags=$4 linker_flags=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
consumer_source="$source/tests/consumer"

head -c $((640 * 480 + 5)) /dev/urandom > "$work/image.gray"

expect_installed() { # PREFIX FILE...
    local prefix=$1 installed
    shift
    for installed; do
        [ -e "$prefix/$installed" ] || { echo "not installed: $installed"; exit 1; }
    done
}

same_as_program() { # RESULT
    cmp "$work/image.gray.out.gray" "$1" || { echo "$1 differs from the program's output"; exit 1; }
}

cmake_consumer() { # PREFIX DIR
    cmake -S "$consumer_source" -B "$2" -DCMAKE_PREFIX_PATH="$1" \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxx_flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" -DCMAKE_MODULE_LINKER_FLAGS="$linker_flags" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$2" >/dev/null
    "$2/consumer" 640 480 2.5 "$work/image.gray" "$2/consumer.gray"
    same_as_program "$2/consumer.gray"
}

make_consumer() { # PREFIX DIR
    if ! command -v pkg-config >/dev/null 2>&1; then
        echo "pkg-config not found: the Makefile consumer was not built"
        return
    fi
    mkdir -p "$2"
    PKG_CONFIG_PATH="$1/lib/pkgconfig" CXX="$cxx" CXXFLAGS="$cxx_flags" LDFLAGS="$linker_flags" \
        make -s -C "$2" -f "$consumer_source/Makefile" VPATH="$consumer_source" consumer
    "$2/consumer" 640 480 2.5 "$work/image.gray" "$2/consumer.gray"
    same_as_program "$2/consumer.gray"
}

# The README's example is the indented block after its marker line; it reads
# a 640 x 480 image on standard input and writes the blur with sigma 3.
readme_example() { # PREFIX DIR
    mkdir -p "$2"
    awk '/<!-- library example -->/ { on = 1; next }
         on && /^    / { print substr($0, 5); seen = 1; next }
         on && seen && !/^$/ { exit }' "$source/README.md" > "$2/example.cpp"
    grep -q 'blur_image' "$2/example.cpp" || { echo "no library example in README.md"; exit 1; }
    # shellcheck disable=SC2086 # the flags are words
    "$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror $cxx_flags -I"$1/include" \
        -o "$2/example" "$2/example.cpp" $linker_flags -L"$1/lib" -lgaussblur-filter
    "$2/example" < "$work/image.gray" > "$2/example.gray"
    cmp "$work/image.gray.sigma3.out.gray" "$2/example.gray" ||
        { echo "the README's example differs from the program's output"; exit 1; }
}

# The C example of docs/c_interface.md, compiled as C99 against the
# installed header with the flags pkg-config gives (PKG_CONFIG_ARGS: --static
# for the archive), blurs a grey image in place to the program's bytes.
c_example() { # PREFIX DIR PKG_CONFIG_ARGS...
    local prefix=$1 dir=$2 cc=${CC:-cc}
    shift 2
    if ! command -v pkg-config >/dev/null 2>&1 || ! command -v "$cc" >/dev/null 2>&1; then
        echo "pkg-config or a C compiler ($cc) not found: the C example was not built"
        return
    fi
    mkdir -p "$dir"
    awk '/<!-- C example -->/ { on = 1; next }
         on && /^```c$/ { inside = 1; next }
         inside && /^```$/ { exit }
         inside { print }' "$source/docs/c_interface.md" > "$dir/example.c"
    grep -q 'gaussblur_blur' "$dir/example.c" || { echo "no C example in docs/c_interface.md"; exit 1; }
    local flags
    flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs "$@" gaussblur)
    # shellcheck disable=SC2086 # the flags are words
    "$cc" -std=c99 -pedantic -Wall -Wextra -Werror -o "$dir/example" "$dir/example.c" $flags \
        $linker_flags
    "$dir/example" 640 480 1 2.5 < "$work/image.gray" > "$dir/example.gray"
    same_as_program "$dir/example.gray"
}

# The pkg-config file's comment names the licence, which must lie in the
# prefix this route installs to.
terms_beside_pc() { # PREFIX
    local terms
    terms=$(sed -n 's/^# gaussblur is licensed under the MIT licence (\(.*\))\.$/\1/p' \
        "$1/lib/pkgconfig/gaussblur.pc")
    if [ -z "$terms" ] || [ ! -f "$1/$terms" ]; then
        echo "gaussblur.pc names the terms '$terms', which the install does not hold"
        exit 1
    fi
}

# Checks a package with the static archive.
static_package() { # PREFIX
    local static=$1
    expect_installed "$static" lib/libgaussblur-filter.a lib/cmake/gaussblur/gaussblurConfig.cmake \
        lib/pkgconfig/gaussblur.pc
    terms_beside_pc "$static"
    # The archive defines external names only in the library's namespace, so
    # none can clash with a user's (a sanitizer's own hooks aside). Weak
    # definitions (W, V) are out-of-line copies of the standard library's
    # inline functions, which an unoptimised build emits and the linker
    # merges with the user's own copies.
    local foreign
    foreign=$(nm -C --defined-only --extern-only "$static/lib/libgaussblur-filter.a" |
        sed -n 's/^[0-9a-f]* [ABCDGRST] //p' | grep -v -E '^_*(asan|odr_asan|ubsan|sanitizer|sancov)' |
        grep -v -E '^(gaussblur::|gaussblur_blur$|gaussblur_blur_samples$|gaussblur_error_message$)' || true)
    [ -z "$foreign" ] ||
        { printf 'defined outside gaussblur:: in the archive:\n%s\n' "$foreign"; exit 1; }
    cmake_consumer "$static" "$work/static-cmake"
    "$work/static-cmake/plugin_host" "$work/static-cmake/libblur_plugin.so" 640 480 2.5 \
        "$work/image.gray" "$work/plugin.gray"
    same_as_program "$work/plugin.gray"
    make_consumer "$static" "$work/static-make"
    readme_example "$static" "$work/static-example"
    c_example "$static" "$work/static-c" --static
    # The archive alone, as a C program without pkg-config would link it.
    [ ! -e "$work/static-c/example" ] || nm "$work/static-c/example" | grep ' T gaussblur_blur$' >/dev/null ||
        { echo "the static C example does not carry gaussblur_blur"; exit 1; }
    echo "static package: CMake program, plugin, pkg-config program, README and C examples agree"
}

# Checks a package with the shared library.
shared_package() { # PREFIX
    local shared=$1
    expect_installed "$shared" lib/libgaussblur-filter.so lib/libgaussblur-filter.so.1 \
        lib/cmake/gaussblur/gaussblurConfig.cmake lib/pkgconfig/gaussblur.pc
    local soname exported expected
    soname=$(readelf -d "$shared/lib/libgaussblur-filter.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = libgaussblur-filter.so.1 ] || { echo "soname is '$soname'"; exit 1; }
    terms_beside_pc "$shared"
    # Only the public functions are exported (a sanitizer's own hooks aside).
    exported=$(nm -D --defined-only "$shared/lib/libgaussblur-filter.so" | awk '{ print $3 }' |
        grep -v -E '^_*(asan|odr_asan|ubsan|sanitizer|sancov)' | c++filt | sed 's/(.*//' | sort -u)
    expected=$(printf '%s\n' gaussblur::blur_image gaussblur::blur_image_parallel \
        gaussblur::blur_image_view gaussblur::build_kernel gaussblur::init_blur \
        gaussblur::print_kernel gaussblur_blur gaussblur_blur_samples gaussblur_error_message | sort)
    [ "$exported" = "$expected" ] || { printf 'exported:\n%s\n' "$exported"; exit 1; }
    (
        export LD_LIBRARY_PATH="$shared/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
        cmake_consumer "$shared" "$work/shared-cmake"
        make_consumer "$shared" "$work/shared-make"
        readme_example "$shared" "$work/shared-example"
        c_example "$shared" "$work/shared-c"
    )
    local program
    for program in shared-cmake/consumer shared-make/consumer shared-example/example \
        shared-c/example; do
        [ -e "$work/$program" ] || continue # no pkg-config: no Makefile program
        readelf -d "$work/$program" | grep -q 'NEEDED.*libgaussblur-filter\.so\.1' ||
            { echo "$program does not use the shared library"; exit 1; }
    done
    echo "shared package: soname, exports, CMake program, pkg-config program, README and C examples agree"
}

# The package of the build under test, static or shared as it was
# configured; its program gives the bytes every consumer must match.
shared_libs=$(sed -n 's/^BUILD_SHARED_LIBS:[A-Z]*=//p' "$build/CMakeCache.txt")
case ${shared_libs^^} in
ON | TRUE | YES | Y | 1) tested=shared other=static other_shared=OFF ;;
*) tested=static other=shared other_shared=ON ;;
esac
cmake --install "$build" --prefix "$work/$tested" >/dev/null
expect_installed "$work/$tested" bin/gaussblur share/man/man1/gaussblur.1 include/gaussblur/filter.h \
    include/gaussblur/gaussblur.h \
    share/doc/gaussblur/LICENSE
(cd "$work" && "$work/$tested/bin/gaussblur" 640 480 2.5 image.gray >/dev/null)
cp "$work/image.gray" "$work/image.gray.sigma3"
(cd "$work" && "$work/$tested/bin/gaussblur" 640 480 3 image.gray.sigma3 >/dev/null)

# Then the other kind, built from the same sources.
cmake -S "$source" -B "$work/$other-build" -DBUILD_SHARED_LIBS=$other_shared \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxx_flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$linker_flags" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" \
    -DGAUSSBLUR_TESTS=OFF -DGAUSSBLUR_BENCHMARKS=OFF >/dev/null
cmake --build "$work/$other-build" -j 8 >/dev/null
cmake --install "$work/$other-build" --prefix "$work/$other" >/dev/null

static_package "$work/static"
shared_package "$work/shared"
