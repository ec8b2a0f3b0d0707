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

} // namespace gaussblur
