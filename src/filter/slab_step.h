// A threaded blur cuts the image into slabs of whole bands. A slab's first
// pass reads rows of the slabs beside it that their second passes
// overwrite, so each slab is blurred in two steps: the reading across its
// edges, and, once every slab has done that, the rest.
#pragma once

namespace gaussblur {

enum class slab_step {
    edges, // the first passes that read rows of the slabs beside
    rest,  // everything else: it reads and writes only the slab's own rows
};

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
