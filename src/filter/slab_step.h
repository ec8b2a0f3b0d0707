// The pieces of the plain loops' threaded blur.
#pragma once

namespace gaussblur {

// The threaded blur (blur_parallel.cpp) cuts the image into pieces of one
// band's rows by a range of columns and runs every piece's first pass
// before any piece's second: a first pass reads only the image and writes
// only its piece of scratch, a second pass reads its band's scratch and
// writes only its piece of the image.
enum class blur_pass {
    down_columns, // image -> the band's rows of scratch, in the path's layout
    along_rows,   // the band's rows of scratch -> image
};

} // namespace gaussblur
