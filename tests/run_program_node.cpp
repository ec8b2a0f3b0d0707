#include "run_program_node.h"

#include <emscripten.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace gaussblur {

namespace {

// Node starts processes only through its own API, with every signal at its
// default and no way to close a standard stream or to limit the child. The
// shell does that in the order run_gaussblur's native child does, with
// util-linux's prlimit and setpriv for the limit and the user. Node itself
// ignores SIGPIPE and SIGXFSZ, so the tool under it sees EPIPE and EFBIG.
constexpr char child_script[] = R"sh(
out=$1 err=$2 pipe=$3 unread=$4 closed=$5 unprivileged=$6 directory=$7 file_size=$8
shift 8
exec >"$out" 2>"$err" || exit 127
if [ "$unread" = 1 ]; then
    # Opened for reading and writing first, so that opening it for writing
    # does not wait; once that end is closed nobody reads it.
    mkfifo "$pipe" && exec 3<>"$pipe" && exec >"$pipe" && exec 3<&- || exit 127
fi
case $closed in *0*) exec 0<&- ;; esac
case $closed in *1*) exec 1>&- ;; esac
case $closed in *2*) exec 2>&- ;; esac
if [ "$unprivileged" = 1 ] && [ "$(id -u)" = 0 ]; then
    set -- setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
fi
if [ -n "$directory" ]; then
    cd "$directory" || exit 127
fi
if [ "$file_size" != 0 ]; then
    set -- prlimit --fsize="$file_size" "$@"
fi
exec "$@"
)sh";

// The child's status, or 128 + its signal, or 127 if it could not start.
// The body is JavaScript, which clang-format would take for C++.
// clang-format off
EM_JS(int, spawn_and_wait, (const char* const* words, int count), {
    const argv = [];
    for (let i = 0; i < count; ++i) {
        argv.push(UTF8ToString(HEAPU32[(words >> 2) + i]));
    }
    const result = require('child_process').spawnSync(argv[0], argv.slice(1), {stdio: 'inherit'});
    if (result.error) {
        return 127;
    }
    if (result.status !== null) {
        return result.status;
    }
    return 128 + require('os').constants.signals[result.signal];
});
// clang-format on

// The descriptor of node's behind one of emscripten's: with NODERAWFS every
// read and write of a stream goes to it.
EM_JS(int, node_descriptor, (int fd), { return FS.getStream(fd).nfd; });
EM_JS(void, set_node_descriptor, (int fd, int nfd), { FS.getStream(fd).nfd = nfd; });

} // namespace

std::string printed_to_stdout_under_node(const std::function<void()>& print)
{
    const std::string directory = make_temp_dir();
    const std::string path = directory + "/stdout";
    const int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(file, 0) << path;
    (void)std::fflush(stdout);
    const int original = node_descriptor(STDOUT_FILENO);
    set_node_descriptor(STDOUT_FILENO, node_descriptor(file));
    print();
    (void)std::fflush(stdout);
    set_node_descriptor(STDOUT_FILENO, original);
    close(file);
    const std::vector<std::uint8_t> bytes = read_file(path);
    remove_tree(directory);
    return {bytes.begin(), bytes.end()};
}

int run_under_node(const std::vector<std::string>& words, const run_options& options,
                   const std::string& out_path, const std::string& err_path,
                   const std::string& capture)
{
    // Nothing can act while the child runs: node's only synchronous start
    // waits for it.
    EXPECT_FALSE(options.while_running) << "a program under node cannot act while the tool runs";
    std::string closed;
    if (options.close_stdin) {
        closed += '0';
    }
    if (options.close_stdout) {
        closed += '1';
    }
    if (options.close_stderr) {
        closed += '2';
    }
    const std::vector<std::string> settings = {
        "/bin/sh",
        "-c",
        child_script,
        "sh",
        out_path,
        err_path,
        capture + "/pipe",
        options.stdout_unread ? "1" : "0",
        closed,
        options.unprivileged ? "1" : "0",
        options.directory,
        std::to_string(options.file_size),
    };
    std::vector<const char*> argv;
    for (const std::string& word : settings) {
        argv.push_back(word.c_str());
    }
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    if (options.address_space != 0) {
        ADD_FAILURE() << "node cannot run under an address-space limit";
    }
    return spawn_and_wait(argv.data(), static_cast<int>(argv.size()));
}

} // namespace gaussblur
