// Where the workers of a threaded blur meet: each one's slab of rows reads
// rows of its neighbours' slabs that their second pass overwrites, so every
// worker does the reading that crosses its slab's edges, waits here for the
// others, and then finishes its slab. A plain aggregate, so that code built
// for any instruction set can take it.
#pragma once

namespace gaussblur {

struct slab_barrier {
    void (*wait)(void* context);
    void* context;
};

} // namespace gaussblur
