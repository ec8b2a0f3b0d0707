#!/usr/bin/env bash
# The README followed on a fresh Debian 12: for each task (release, build,
# test, test-every, library, python, javascript) a new minimal root (debootstrap
# --variant=minbase bookworm) gets only git and sudo, the two things the
# README assumes, then a clone of this repository's commit HEAD and the
# README's own lines for that task, taken from the file, in order, as a user
# types them. A task passes where every line works; each task that blurs the
# sample checks its bytes against the others', so every route gives the same
# picture. Nothing from this machine's installed packages can help a task.
#
# Usage (as root, with network to a Debian mirror):
#   tests/fresh_root/readme_tasks_test.sh [TASK...]     (all by default)
# Environment:
#   FRESH_ROOT_DIR     where the roots go (default /var/tmp/gaussblur-fresh-root);
#                      the roots of failed tasks stay there to look into
#   FRESH_ROOT_MIRROR  the Debian mirror (default: the one this machine's apt uses)
#   FRESH_ROOT_JOBS    tasks run at a time (default 1)
#   FRESH_ROOT_KEEP=1  keep every task's root, passed or not
#   FRESH_ROOT_SHOW=1  print the tasks' scripts instead of running them
# Exit status 77: not root, or no debootstrap.
set -euo pipefail
# One group, read whole before it runs: an edit to this file meanwhile
# cannot change a run.
{
all_tasks=(release build test test-every library python javascript)
tasks=("$@")
[ ${#tasks[@]} -gt 0 ] || tasks=("${all_tasks[@]}")
for task in "${tasks[@]}"; do
    [[ " ${all_tasks[*]} " == *" $task "* ]] ||
        { echo "no task '$task': the tasks are ${all_tasks[*]}"; exit 2; }
done

here=$(cd "$(dirname "$0")" && pwd)
source=$(git -C "$here" rev-parse --show-toplevel)
git_dir=$(cd "$source" && cd "$(git rev-parse --git-common-dir)" && pwd)
commit=$(git -C "$source" rev-parse HEAD)
readme=$(mktemp)
git -C "$source" show "$commit:README.md" > "$readme"
c_interface=$(mktemp)
git -C "$source" show "$commit:docs/c_interface.md" > "$c_interface"
if ! git -C "$source" diff --quiet HEAD -- README.md docs/c_interface.md; then
    echo "note: README.md or docs/c_interface.md has changes not committed; the commit $commit is tested"
fi

# The mirror this machine's apt reads Debian from, in either form of
# sources file.
mirror=${FRESH_ROOT_MIRROR:-}
if [ -z "$mirror" ]; then
    mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        /etc/apt/sources.list.d/*.sources 2>/dev/null |
        grep -o -E 'https?://[^ ]*/debian/?( |$)' | head -n 1 | tr -d ' ' || true)
fi
mirror=${mirror:-http://deb.debian.org/debian}
work=${FRESH_ROOT_DIR:-/var/tmp/gaussblur-fresh-root}
jobs=${FRESH_ROOT_JOBS:-1}
mkdir -p "$work"

# A command block is the indented block after its marker line.
block() { # FILE MARKER
    awk -v marker="<!-- $2 -->" '
        $0 == marker { on = 1; next }
        on && /^    / { print substr($0, 5); seen = 1; next }
        on && seen && !/^$/ { exit }' "$1"
}
# A fenced block (```LANGUAGE) after its marker line.
fenced() { # FILE MARKER
    awk -v marker="<!-- $2 -->" '
        $0 == marker { on = 1; next }
        on && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$1"
}
# The README's lines for a marker, shown and then run as they stand; a
# marker the README lacks fails the task rather than testing less.
readme_step() { # MARKER
    local lines
    lines=$(block "$readme" "$1")
    [ -n "$lines" ] || { echo "README.md has no command block after <!-- $1 -->" >&2; exit 1; }
    printf "echo '== README, %s:'\n" "$1"
    printf "sed 's/^/    /' <<'README_LINES'\n%s\nREADME_LINES\n%s\n" "$lines" "$lines"
}
# A program the README or docs/c_interface.md shows, written to FILE.
program() { # FILE TEXT
    [ -n "$2" ] || { echo "no program for $1 after its marker" >&2; exit 1; }
    printf "cat > %s <<'PROGRAM'\n%s\nPROGRAM\n" "$1" "$2"
}

# docs/c_interface.md's link line for the shared or the static library.
c_link_step() { # shared|static
    local line
    line=$(block "$c_interface" "C link" | grep "# $1 library\$")
    [ -n "$line" ] || { echo "docs/c_interface.md has no $1 link line" >&2; exit 1; }
    printf "echo '== docs/c_interface.md, %s link:'\n%s\n" "$1" "$line"
}

# A command of the README's table of packages, found by its pattern, with
# a placeholder filled in where SED says.
table_step() { # PATTERN [SED]
    local line
    line=$(grep -o -E "$1" "$readme" | head -n 1 | sed -e "${2:-}")
    [ -n "$line" ] || { echo "README.md's table has no command like $1" >&2; exit 1; }
    printf "echo '== README, the table of packages:'\necho %q\n%s\n" "    $line" "$line"
}

# shellcheck disable=SC2016,SC2028 # the lines are for the root's shell to expand
# What each task runs, as a script for bash inside its root, from the
# clone's root. What is not a readme_step is the test's own: writing out
# the documents' programs, running them, and keeping the digest of each
# blur of the sample at sigma 3 in /root/digest.*.
task_script() { # TASK
    echo 'cd /root/gaussblur'
    case $1 in
    release)
        readme_step "packages: release"
        readme_step "release command"
        # Then the Debian package as the README's table installs it, a C
        # program linked to its shared library, and the mixed route: a
        # source install to /usr/local shadows the package until the
        # README's line removes it.
        table_step 'sudo apt install ./dist/[^`]*\.deb'
        echo '[ "$(command -v gaussblur)" = /usr/bin/gaussblur ]'
        program prog.c "$(fenced "$c_interface" "C example")"
        c_link_step shared
        echo './a.out 640 480 1 3 < samples/scene.gray | sha256sum > /root/digest.deb'
        echo 'ldd a.out | grep -q "libgaussblur-filter.so"'
        readme_step "quick start"
        readme_step "install from source"
        echo '[ "$(command -v gaussblur)" = /usr/local/bin/gaussblur ]'
        echo 'pkg-config --variable=libdir gaussblur | grep -q "^/usr/local"'
        readme_step "remove the source install"
        echo 'hash -r; [ "$(command -v gaussblur)" = /usr/bin/gaussblur ]'
        echo 'case $(pkg-config --variable=libdir gaussblur) in /usr/local*) exit 1 ;; esac'
        c_link_step shared
        echo 'ldd a.out | grep -q "libgaussblur-filter.so"'
        # The table's other lines: the wheel, then the sdist into the same
        # environment, the npm tarball into a new project, and the tarball
        # into /usr/local.
        table_step '/usr/bin/python3 -m venv [^`]*\.whl'
        echo '.venv/bin/python -c "import gaussblur"'
        table_step '\.venv/bin/pip install --no-build-isolation dist/[^`]*\.tar\.gz'
        echo '.venv/bin/python -c "import gaussblur"'
        echo 'mkdir /root/npm-project && cd /root/npm-project && npm init -y >/dev/null'
        table_step 'npm install /path/to/dist/[^`]*\.tgz' 's|/path/to/dist/|/root/gaussblur/dist/|'
        echo 'node -e "import(\"gaussblur\").then((m) => m.default())" && cd /root/gaussblur'
        table_step 'sudo tar -xzf dist/[^`]*'
        echo 'tests/corpus_test.sh tests/corpus /usr/local/bin/gaussblur'
        ;;
    build)
        readme_step "packages: build"
        readme_step "quick start"
        echo 'sha256sum < samples/scene.gray.out.gray > /root/digest.tool'
        readme_step "install from source"
        echo 'tests/corpus_test.sh tests/corpus "$(command -v gaussblur)"'
        ;;
    test)
        readme_step "packages: test"
        readme_step "test command"
        ;;
    test-every)
        readme_step "packages: test"
        readme_step "packages: every test"
        readme_step "test command"
        ;;
    library)
        readme_step "packages: library"
        readme_step "quick start"
        readme_step "install from source"
        program my_program.cpp "$(block "$readme" "library example")"
        readme_step "library build"
        echo './a.out < samples/scene.gray | sha256sum > /root/digest.cpp'
        program prog.c "$(fenced "$c_interface" "C example")"
        readme_step "C build"
        echo './a.out 640 480 1 3 < samples/scene.gray | sha256sum > /root/digest.c'
        c_link_step static
        echo './a.out 640 480 1 3 < samples/scene.gray | sha256sum > /root/digest.c-static'
        ;;
    python)
        readme_step "packages: python"
        readme_step "python install"
        program example.py "$(fenced "$readme" "python example")"
        echo 'printf "%s\n" "blurred.tofile(\"/root/python.gray\")" "import gaussblur.dask" >> example.py'
        echo '.venv/bin/python example.py && sha256sum < /root/python.gray > /root/digest.python'
        ;;
    javascript)
        readme_step "packages: javascript package"
        readme_step "javascript package"
        readme_step "packages: javascript"
        # The README's placeholders for the tarball and the clone.
        block "$readme" "javascript setup" > "$work/javascript_setup.txt"
        sed -i -e 's|/path/to/gaussblur-\([0-9.]*\)\.tgz|/root/gaussblur/build-wasm/js/package/gaussblur-\1.tgz|' \
            -e 's|/path/to/gaussblur/|/root/gaussblur/|g' "$work/javascript_setup.txt"
        echo "echo '== README, javascript setup (its paths filled in):'"
        cat "$work/javascript_setup.txt"
        program example.mjs "$(fenced "$readme" "javascript example")"
        echo 'node example.mjs && sha256sum < scene.gray.out.gray > /root/digest.javascript'
        ;;
    esac
}

# The mounts a root needs (processes, devices, the repository read-only),
# and their removal; a root is never deleted while anything is mounted in it.
mounts_in() { # ROOT
    awk -v root="$1" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/self/mounts |
        sort -r
}
unmount_all() { # ROOT
    local point
    for point in $(mounts_in "$1"); do
        umount -l "$point" || true
    done
}
remove_root() { # ROOT
    unmount_all "$1"
    [ -z "$(mounts_in "$1")" ] || { echo "$1 still has mounts: left in place"; return 1; }
    rm -rf "$1"
}
in_root() { # ROOT COMMAND...
    local root=$1
    shift
    chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive ${CI:+CI=$CI} "$@"
}
enter() { # ROOT
    local root=$1
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    mount --make-rslave "$root/dev"
    mkdir -p "$root/mnt/gaussblur.git"
    mount --bind "$git_dir" "$root/mnt/gaussblur.git"
    mount -o remount,bind,ro "$root/mnt/gaussblur.git"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
}

if [ -n "${FRESH_ROOT_SHOW:-}" ]; then
    for task in "${tasks[@]}"; do
        printf '# %s\n' "$task"
        task_script "$task"
    done
    exit 0
fi
if [ "$(id -u)" != 0 ]; then
    echo "skipped: making and entering a new root needs root (sudo $0)"
    exit 77
fi
command -v debootstrap >/dev/null 2>&1 ||
    { echo "skipped: debootstrap not found (apt-get install debootstrap)"; exit 77; }

# The base: minbase, then git and sudo. apt answers its own question
# (Assume-Yes), as a user at the terminal would; the README's lines are
# otherwise run unchanged.
base=$work/base
trap 'remove_root "$base" >/dev/null 2>&1 || true; rm -f "$readme" "$c_interface"' EXIT
remove_root "$base"
start=$SECONDS
echo "fresh root: debootstrap --variant=minbase bookworm from $mirror"
debootstrap --variant=minbase bookworm "$base" "$mirror" > "$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; echo "debootstrap failed"; exit 1; }
echo 'APT::Get::Assume-Yes "true";' > "$base/etc/apt/apt.conf.d/90assume-yes"
cp /etc/resolv.conf "$base/etc/resolv.conf"
# An installed system resolves its own name, which sudo asks for.
printf '127.0.0.1 localhost\n127.0.1.1 %s\n' "$(hostname)" > "$base/etc/hosts"
mount -t proc proc "$base/proc"
in_root "$base" sh -c 'apt-get update -qq && apt-get install -qq git sudo' \
    > "$work/base.log" 2>&1 || { tail -n 20 "$work/base.log"; echo "git and sudo could not be installed"; exit 1; }
unmount_all "$base"
echo "fresh root: base with git and sudo in $((SECONDS - start)) s"

run_task() { # TASK
    local task=$1 root=$work/$1 log=$work/$1.log status=0 began=$SECONDS
    remove_root "$root"
    cp -a "$base" "$root"
    task_script "$task" > "$root/root/task.sh"
    enter "$root"
    {
        echo "== the clone: git clone /mnt/gaussblur.git gaussblur, at $commit"
        in_root "$root" sh -c "cd /root && git clone -q /mnt/gaussblur.git gaussblur &&
            git -C gaussblur checkout -q --detach $commit" &&
            in_root "$root" bash -euo pipefail /root/task.sh
    } > "$log" 2>&1 || status=$?
    cat "$root"/root/digest.* 2>/dev/null | sort -u > "$work/$task.digests" || true
    unmount_all "$root"
    echo "$task $status $((SECONDS - began))" > "$work/$task.result"
    if [ "$status" = 0 ] && [ "${FRESH_ROOT_KEEP:-0}" != 1 ]; then
        remove_root "$root"
    fi
}

for task in "${tasks[@]}"; do
    rm -f "$work/$task.result" "$work/$task.digests"
    while [ "$(jobs -r | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    echo "fresh root: $task started (log: $work/$task.log)"
    run_task "$task" &
done
wait

failed=0
for task in "${tasks[@]}"; do
    read -r _ status seconds < "$work/$task.result" || { status=1 seconds='?'; }
    if [ "$status" = 0 ]; then
        echo "fresh root: $task passed in $seconds s"
    else
        echo "fresh root: $task FAILED (status $status) after $seconds s; the end of $work/$task.log:"
        tail -n 30 "$work/$task.log" | sed 's/^/    /'
        echo "    (its root is kept in $work/$task)"
        failed=1
    fi
done
# Every route that blurred the sample gave the same bytes.
digests=$(cat "$work"/*.digests 2>/dev/null | sort -u)
if [ "$(printf '%s\n' "$digests" | grep -c .)" -gt 1 ]; then
    echo "fresh root: the routes blurred the sample to different bytes:"
    grep -H . "$work"/*.digests
    failed=1
elif [ -n "$digests" ]; then
    echo "fresh root: every route that blurred the sample gave $digests"
fi
echo "fresh root: $((SECONDS - start)) s in all"
exit "$failed"
}
