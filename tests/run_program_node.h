// The start of the tool from a test program that runs under node
// (WebAssembly), which cannot fork: node starts it through a shell that
// arranges what run_gaussblur's child arranges natively.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "run_program.h"

namespace gaussblur {

// Runs words (the program, then its arguments) with standard output to
// out_path and standard error to err_path, as options ask; capture is a
// directory it may use. Returns the status as the shell sees it.
int run_under_node(const std::vector<std::string>& words, const run_options& options,
                   const std::string& out_path, const std::string& err_path,
                   const std::string& capture);

// printed_to_stdout under node, where GoogleTest's capture cannot work:
// emscripten's file system cannot duplicate the standard streams.
std::string printed_to_stdout_under_node(const std::function<void()>& print);

} // namespace gaussblur
