#!/bin/sh
# SPDX-License-Identifier: MIT
# CHANGELOG.md's releases in the form of a Debian changelog, which a native
# package's changelog.gz must have (dpkg-parsechangelog reads it, lintian
# checks it): one entry per release, newest first, each with the release's
# text and its date. The Unreleased section is left out: no package is
# made of it.
# Usage: debian_changelog.sh CHANGELOG.md PACKAGE "NAME <ADDRESS>" > changelog
set -eu
changelog=$1 package=$2 maintainer=$3
awk -v package="$package" -v maintainer="$maintainer" '
function close_entry() {
    if (!open) return
    # Debian wants the entry to end in a blank line before its trailer.
    if (!blank) print ""
    command = "date -u -R -d " date
    command | getline stamp
    close(command)
    printf " -- %s  %s\n\n", maintainer, stamp
    open = 0
}
/^## \[[0-9][^]]*\] - [0-9-]+$/ {
    close_entry()
    version = $2
    gsub(/[][]/, "", version)
    date = $4
    printf "%s (%s) unstable; urgency=medium\n\n", package, version
    open = 1
    blank = 1
    next
}
/^## / { close_entry(); next }
!open { next }
/^$/ { if (!blank) print ""; blank = 1; next }
# Each line of a Debian entry starts with two spaces: a list item of the
# Markdown becomes a starred one, its continuation and a heading or a
# paragraph stay beneath it.
/^- / { print "  * " substr($0, 3); blank = 0; next }
/^  / { print "  " $0; blank = 0; next }
/^### / { print "  " substr($0, 5) ":"; blank = 0; next }
{ print "  " $0; blank = 0 }
END { close_entry() }
' "$changelog" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
