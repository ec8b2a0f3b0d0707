// Standard input, output and error as the tool relies on them.
#pragma once

namespace gaussblur {

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that
// no file the run opens later can take the place of a standard stream (and
// receive an error message or a line meant for it). Must run before any
// other file is opened.
void open_standard_streams();

// A reader of standard output that goes away (`gaussblur ... | head`) makes
// later lines fail to arrive instead of ending the run: the images are the
// point of the run, the lines only report on it.
void ignore_departed_reader();

// Gives standard output and standard error each a buffer that holds the
// longest line this run can print there (a "Processing" line or an error
// line for the longest of files, the kernel line, the timing line), so that
// each line, handed on by end_line or by error, leaves in one write and
// parallel runs into one file never interleave inside a line. Must run
// before anything is printed; the usage lines that may come earlier are
// short.
void buffer_standard_streams(char** files, int file_count);

// Sends the line just printed to standard output on its way, in one piece.
void end_line();

} // namespace gaussblur
