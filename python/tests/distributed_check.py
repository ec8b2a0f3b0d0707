"""gaussblur.dask.blur on a dask.distributed LocalCluster of two worker
processes on 127.0.0.1: the same bytes as gaussblur.blur. Exits 77 when the
cluster cannot start here (the test then reports itself skipped)."""

import sys

import numpy


def main():
    import dask.array
    from distributed import Client, LocalCluster

    import gaussblur
    import gaussblur.dask

    try:
        cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
    except Exception as failure:  # noqa: BLE001  (any reason is a reason to skip)
        print(f"skipped: a LocalCluster could not start here: {failure!r}")
        return 77
    with cluster, Client(cluster) as client:
        image = numpy.random.default_rng(50).integers(0, 256, (300, 257, 2), numpy.uint8)
        array = dask.array.from_array(image, chunks=(70, 9, 1))
        result = client.compute(gaussblur.dask.blur(array, 2.5)).result()
        workers = client.run(lambda: __import__("os").getpid())
    if len(set(workers.values())) != 2:
        print(f"expected two worker processes, got {workers}")
        return 1
    if not numpy.array_equal(result, gaussblur.blur(image, 2.5)):
        print("the cluster's bytes differ from gaussblur.blur's")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
