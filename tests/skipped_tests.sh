#!/bin/sh
# The end of the test command: CTest's last line says "100% tests passed"
# and its list of the tests that did not run gives no reason. This lists
# each skipped test with the line its own output gives for the skip, which
# names the package that would run it where one would, from the JUnit file
# the test preset writes.
# Usage: skipped_tests.sh RESULTS_XML
set -eu
results=$1
if [ ! -f "$results" ]; then
    echo "no test results in $results: the test preset writes them (cmake --workflow --preset default)"
    exit 0
fi
awk '
function attribute(line, key,    rest) {
    if (!match(line, key "=\"[^\"]*\"")) return ""
    rest = substr(line, RSTART + length(key) + 2, RLENGTH - length(key) - 3)
    return rest
}
function text(line) {
    gsub(/&lt;/, "<", line); gsub(/&gt;/, ">", line); gsub(/&quot;/, "\"", line)
    gsub(/&apos;/, "\047", line); gsub(/&amp;/, "\\&", line)
    return line
}
/<testcase / {
    name = text(attribute($0, "name")); skipped = attribute($0, "status") == "notrun"
    output = 0; reason = ""; last = ""; gtest_reason_next = 0
    total++
}
skipped && /<system-out>/ { output = 1; sub(/.*<system-out>/, "") }
output {
    line = $0
    closing = sub(/<\/system-out>.*/, "", line)
    line = text(line)
    # GoogleTest writes "FILE:LINE: Skipped" and the reason on the next line.
    if (gtest_reason_next && reason == "") reason = line
    gtest_reason_next = line ~ /: Skipped$/
    if (reason == "" && line ~ /^skipped: /) reason = substr(line, 10)
    if (line ~ /[^ \t]/) last = line
    if (closing) output = 0
}
skipped && /<\/testcase>/ {
    if (reason == "") reason = last
    if (reason == "") reason = "(it printed nothing)"
    lines[++count] = "  " name ": " reason
}
END {
    if (count == 0) { print "Every one of the " total " tests ran: none was skipped."; exit }
    print count " of the " total " tests were skipped, each for the reason it gives:"
    for (i = 1; i <= count; i++) print lines[i]
}' "$results"
