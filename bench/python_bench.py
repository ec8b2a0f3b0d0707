#!/usr/bin/env python3
"""gaussblur.blur against the Python world's Gaussian blurs, and
gaussblur.dask.blur against one call, printed as the tables of
docs/python.md.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [--gigapixels 2.5]

Every contender runs once per round, interleaved, and the fastest round
counts: the machine may be shared. The peers are optional (OpenCV, scipy,
scikit-image, Pillow from Debian's python3-opencv, python3-scipy,
python3-skimage, python3-pil); a missing one is left out of the table.
"""

import argparse
import hashlib
import itertools
import os
import platform
import time

import numpy

import gaussblur
from gaussblur import _core

SIGMA = 3.0
RADIUS = _core.KERNEL_RADIUS


def cpu_name():
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def fastest(function, runs=2):
    """The shortest of runs calls of function, in seconds."""
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def test_image(height, width, seed=0):
    """Noise over flat areas and steps, as photographs have both."""
    rng = numpy.random.default_rng(seed)
    image = rng.integers(0, 256, (height, width), dtype=numpy.uint8)
    image[height // 8 : height // 2, width // 8 : width // 2] = 30
    image[height // 2 :, width // 2 :] //= 4
    return image


def peers():
    """name -> (function of the image giving uint8, threads) for each peer
    installed."""
    found = {}
    try:
        import cv2

        default_threads = cv2.getNumThreads()

        def opencv(threads):
            def run(image):
                cv2.setNumThreads(threads)
                return cv2.GaussianBlur(image, (2 * RADIUS + 1, 2 * RADIUS + 1), SIGMA,
                                        borderType=cv2.BORDER_REPLICATE)
            return run

        found["cv2.GaussianBlur, 1 thread"] = opencv(1)
        found[f"cv2.GaussianBlur, {default_threads} threads"] = opencv(default_threads)
    except ImportError:
        pass
    try:
        import scipy.ndimage

        found["scipy.ndimage.gaussian_filter"] = lambda image: scipy.ndimage.gaussian_filter(
            image, SIGMA, mode="nearest", truncate=RADIUS / SIGMA)
    except ImportError:
        pass
    try:
        import skimage.filters

        def skimage_gaussian(image):
            blurred = skimage.filters.gaussian(image, sigma=SIGMA, mode="nearest",
                                               truncate=RADIUS / SIGMA, preserve_range=True)
            return numpy.rint(blurred).astype(numpy.uint8)

        found["skimage.filters.gaussian"] = skimage_gaussian
    except ImportError:
        pass
    try:
        from PIL import Image, ImageFilter

        def pillow(image):
            blurred = Image.fromarray(image).filter(ImageFilter.GaussianBlur(SIGMA))
            return numpy.asarray(blurred)

        found["Pillow ImageFilter.GaussianBlur"] = pillow
    except ImportError:
        pass
    return found


def difference(peer, reference):
    delta = numpy.abs(peer.astype(numpy.int16) - reference.astype(numpy.int16))
    return int(delta.max()), 100.0 * numpy.count_nonzero(delta) / delta.size


def peer_table(sizes, rounds):
    """The contenders at each size, interleaved; bytes compared with
    gaussblur's."""
    one = "gaussblur.blur, 1 thread"
    default = f"gaussblur.blur, threads=0 ({os.cpu_count()} CPUs)"
    rows = {}
    diffs = {}
    peer_names = []
    for (height, width), count in zip(sizes, rounds):
        image = test_image(height, width)
        in_place = image.copy()
        contenders = {
            one: lambda: gaussblur.blur(image, SIGMA, threads=1),
            "gaussblur.blur, 1 thread, in place": lambda: gaussblur.blur(
                in_place, SIGMA, threads=1, out=in_place),
            default: lambda: gaussblur.blur(image, SIGMA),
            "gaussblur.blur, threads=0, in place": lambda: gaussblur.blur(in_place, SIGMA,
                                                                          out=in_place),
        }
        found = peers()
        peer_names = list(found)
        contenders.update({name: (lambda f=f: f(image)) for name, f in found.items()})
        best = {name: float("inf") for name in contenders}
        results = {}
        for _ in range(count):
            for name, function in contenders.items():
                start = time.perf_counter()
                results[name] = function()
                took = time.perf_counter() - start
                best[name] = min(best[name], took)
        reference = results[one]
        for name, seconds in best.items():
            rows.setdefault(name, []).append(seconds)
            if name in found:
                diffs.setdefault(name, []).append(difference(results[name], reference))
    lines = [
        "| | " + " | ".join(f"{w} x {h}, ms" for h, w in sizes) + " | "
        + " | ".join(f"{w} x {h}, max difference, % of pixels" for h, w in sizes) + " |",
        "|---|" + "---:|" * len(sizes) + "---:|" * len(sizes),
    ]
    for name, times in rows.items():
        ms = " | ".join(f"{1e3 * t:.2f}" for t in times)
        if name in diffs:
            diff = " | ".join(f"{m}, {p:.1f} %" for m, p in diffs[name])
        else:
            diff = " | ".join("0, 0 %" for _ in times)
        lines.append(f"| {name} | {ms} | {diff} |")
    lines.append("")
    opencv = [name for name in peer_names if name.startswith("cv2")]
    for index, (height, width) in enumerate(sizes):
        ratios = []
        if len(opencv) == 2:
            ratios.append(f"1 thread / OpenCV 1 thread {rows[one][index] / rows[opencv[0]][index]:.2f}")
            ratios.append(f"threads=0 / OpenCV default threads {rows[default][index] / rows[opencv[1]][index]:.2f}")
        lines.append(f"- {width} x {height}: " + "; ".join(ratios) + ".")
    return "\n".join(lines)


def same_buffers_table(sizes, rounds):
    """gaussblur.blur on one thread in place against the C interface's
    gaussblur_blur timed in C++ on the same image, one call of each in turn,
    so that each finds the caches as the other leaves them."""
    lines = ["| 1 thread, in place | " + " | ".join(f"{w} x {h}, ms" for h, w in sizes) + " |",
             "|---|" + "---:|" * len(sizes)]
    python, c = [], []
    for (height, width), count in zip(sizes, rounds):
        image = test_image(height, width)
        best_python = best_c = float("inf")
        for _ in range(count):
            start = time.perf_counter()
            gaussblur.blur(image, SIGMA, threads=1, out=image)
            best_python = min(best_python, time.perf_counter() - start)
            best_c = min(best_c, _core._time_c_blur(image, SIGMA, 1, 1, True))
        python.append(best_python)
        c.append(best_c)
    lines.append("| `gaussblur.blur(image, 3.0, threads=1, out=image)` | "
                 + " | ".join(f"{1e3 * t:.3f}" for t in python) + " |")
    lines.append("| `gaussblur_blur` in place, called from C++ | "
                 + " | ".join(f"{1e3 * t:.3f}" for t in c) + " |")
    lines.append("| ratio | " + " | ".join(f"{p / q:.3f}" for p, q in zip(python, c)) + " |")
    return "\n".join(lines)


def colour_image(height, width, channels):
    """test_image's pattern in each channel, shifted, channels interleaved."""
    grey = test_image(height, width)
    if channels == 1:
        return grey
    return numpy.ascontiguousarray(numpy.stack(
        [numpy.roll(grey, 37 * c, axis=1) for c in range(channels)], axis=2))


def new_array_table(sizes, channel_counts, rounds):
    """gaussblur.blur(image, 3.0) into a new array on every CPU, against the
    C call gaussblur_blur on the same image into a buffer malloc gives for
    each call, and cv2.GaussianBlur on its default threads, interleaved."""
    try:
        import cv2
    except ImportError:
        cv2 = None
    names = {1: "grey", 2: "grey + alpha", 3: "RGB", 4: "RGBA"}
    header = "| threads=0, new array | python ms | C call ms | python / C |"
    if cv2 is not None:
        header += f" cv2.GaussianBlur, {cv2.getNumThreads()} threads, ms | python / OpenCV |"
    lines = [header, "|---|" + "---:|" * (header.count("|") - 2)]
    for (height, width), count in zip(sizes, rounds):
        for channels in channel_counts:
            image = colour_image(height, width, channels)
            best = {"python": float("inf"), "c": float("inf"), "cv2": float("inf")}
            kept = []

            def python_call():
                kept.clear()
                start = time.perf_counter()
                kept.append(gaussblur.blur(image, SIGMA))
                best["python"] = min(best["python"], time.perf_counter() - start)

            def c_call():
                best["c"] = min(best["c"], _core._time_c_blur(image, SIGMA, 0, 1, False))

            def cv2_call():
                kept.clear()
                start = time.perf_counter()
                kept.append(cv2.GaussianBlur(image, (2 * RADIUS + 1, 2 * RADIUS + 1), SIGMA,
                                             borderType=cv2.BORDER_REPLICATE))
                best["cv2"] = min(best["cv2"], time.perf_counter() - start)

            calls = [python_call, c_call] + ([cv2_call] if cv2 is not None else [])
            # Each goes first, second and last in turn: a call that follows
            # one of the library's own within a millisecond finds its
            # threads awake, one that follows OpenCV's finds them asleep.
            for round_number in range(count):
                turn = round_number % len(calls)
                for call in calls[turn:] + calls[:turn]:
                    call()
            row = (f"| {width} x {height} {names[channels]} | {1e3 * best['python']:.2f} | "
                   f"{1e3 * best['c']:.2f} | {best['python'] / best['c']:.2f} |")
            if cv2 is not None:
                row += f" {1e3 * best['cv2']:.2f} | {best['python'] / best['cv2']:.2f} |"
            lines.append(row)
    return "\n".join(lines)


def sample_image(dtype, height, width):
    """test_image's pattern, scaled to the type's range."""
    grey = test_image(height, width)
    if dtype == numpy.uint8:
        return grey
    if dtype == numpy.float32:
        return grey.astype(numpy.float32) / 255
    scale = 257 if dtype == numpy.uint16 else 256
    offset = 0 if dtype == numpy.uint16 else -32768
    return (grey.astype(numpy.int32) * scale + offset).astype(dtype)


def samples_table(rounds):
    """gaussblur.blur on one thread for each sample type, into a new array and
    in place, against gaussblur_blur_samples from C++ on the same image (into
    a new malloc buffer, and in place). Each pair alone, in turns of python
    then C and C then python, so that each follows the other as often as it
    follows itself: a call right after one that wrote the same array finds
    it in the caches."""
    height, width = 1080, 1920
    lines = ["| 1920 x 1080, 1 thread | new array: python ms | C call ms | python / C | "
             "in place: python ms | C call ms | python / C |", "|---|" + "---:|" * 6]

    def pair(python, c):
        best_python = best_c = float("inf")
        for round_number in range(rounds):
            for call in ((python, c) if round_number % 2 == 0 else (c, python)):
                if call is python:
                    start = time.perf_counter()
                    python()
                    best_python = min(best_python, time.perf_counter() - start)
                else:
                    best_c = min(best_c, c())
        return best_python, best_c

    for dtype in (numpy.uint8, numpy.uint16, numpy.int16, numpy.float32):
        image = sample_image(dtype, height, width)
        in_place = image.copy()
        new = pair(lambda: gaussblur.blur(image, SIGMA, threads=1),
                   lambda: _core._time_c_blur(image, SIGMA, 1, 1, False))
        # Blurred again and again, the image converges: both calls see the
        # same stage of it, as they alternate on one array.
        kept = pair(lambda: gaussblur.blur(in_place, SIGMA, threads=1, out=in_place),
                    lambda: _core._time_c_blur(in_place, SIGMA, 1, 1, True))
        lines.append(
            f"| {numpy.dtype(dtype).name} | {1e3 * new[0]:.3f} | {1e3 * new[1]:.3f} | "
            f"{new[0] / new[1]:.3f} | {1e3 * kept[0]:.3f} | {1e3 * kept[1]:.3f} | "
            f"{kept[0] / kept[1]:.3f} |")
    return "\n".join(lines)


def overhead_table(calls):
    image = test_image(64, 64)
    out = numpy.empty_like(image)

    library = _core._time_c_blur(image.copy(), SIGMA, 1, calls, True)
    cases = {
        "gaussblur.blur(image, 3.0, threads=1, out=out)":
            lambda: gaussblur.blur(image, SIGMA, threads=1, out=out),
        "gaussblur.blur(image, 3.0, threads=1)": lambda: gaussblur.blur(image, SIGMA, threads=1),
        "gaussblur.blur(image, 3.0)": lambda: gaussblur.blur(image, SIGMA),
    }
    lines = ["| 64 x 64 call | µs per call | more than gaussblur_blur from C++ |", "|---|---:|---:|",
             f"| gaussblur_blur in place from C++ | {1e6 * library:.2f} | |"]
    for name, function in cases.items():
        seconds = fastest(function, calls)
        lines.append(f"| `{name}` | {1e6 * seconds:.2f} | {1e6 * (seconds - library):.2f} |")
    return "\n".join(lines)


def pattern_block(block_info=None, chunk=None):
    """A block of the dask test image, made where it is used."""
    (top, bottom), (left, right) = block_info[None]["array-location"]
    rows = (numpy.arange(top, bottom) * 7 % 256).astype(numpy.uint8)
    columns = (numpy.arange(left, right) * 13 % 256).astype(numpy.uint8)
    # Steps and ramps at every scale, for about a memset's cost.
    return numpy.add.outer(rows, columns)


def digest(array):
    return hashlib.blake2b(memoryview(numpy.ascontiguousarray(array)).cast("B"),
                           digest_size=16).hexdigest()


def dask_table(gigapixels, chunk, workers):
    import dask.array

    import gaussblur.dask

    side = int((gigapixels * 1e9) ** 0.5)
    shape = (side, side)
    chunks = (chunk, chunk)
    lines = [f"Image {side} x {side} ({side * side / 1e9:.2f} gigapixels), sigma {SIGMA}, "
             f"chunks {chunk} x {chunk}; each time the fastest of 2 runs.", "",
             "| how | workers | s | x one call with threads=0 |", "|---|---:|---:|---:|"]
    image = dask.array.map_blocks(pattern_block, chunks=dask.array.core.normalize_chunks(
        chunks, shape), dtype=numpy.uint8).compute(scheduler="threads")
    out = numpy.empty_like(image)

    rows = []
    one_call = fastest(lambda: gaussblur.blur(image, SIGMA, out=out))
    expected = digest(out)
    expected_sum = int(out.sum(dtype=numpy.uint64))
    rows.append(("one gaussblur.blur call, threads=0", os.cpu_count(), one_call))
    for threads in workers:
        rows.append((f"one gaussblur.blur call, threads={threads}", threads,
                     fastest(lambda: gaussblur.blur(image, SIGMA, threads=threads, out=out), 1)))
    for count in workers:
        out[...] = 0
        blurred = gaussblur.dask.blur(dask.array.from_array(image, chunks=chunks), SIGMA)
        seconds = fastest(lambda: dask.array.store(blurred, out, lock=False, scheduler="threads",
                                                   num_workers=count))
        assert digest(out) == expected, "dask's bytes differ from the one call's"
        rows.append(("gaussblur.dask.blur, dask's threads, numpy in and out", count, seconds))
    del image
    try:
        from distributed import Client, LocalCluster
    except ImportError:
        LocalCluster = None
    if LocalCluster is not None:
        for count in workers:
            with LocalCluster(n_workers=count, threads_per_worker=1, processes=True,
                              host="127.0.0.1", dashboard_address=None) as cluster, \
                    Client(cluster) as client:
                runs = itertools.count()

                def generated():
                    # A new name each run: the cluster may still hold the
                    # last run's results under the old one.
                    return dask.array.map_blocks(
                        pattern_block, chunks=dask.array.core.normalize_chunks(chunks, shape),
                        dtype=numpy.uint8, name=f"pattern-{count}-{next(runs)}")

                totals = []
                seconds = fastest(lambda: totals.append(int(client.compute(
                    gaussblur.dask.blur(generated(), SIGMA).sum(dtype=numpy.uint64)).result())))
                assert set(totals) == {expected_sum}, "the cluster's sum differs from the one call's"
                without = fastest(lambda: client.compute(
                    generated().sum(dtype=numpy.uint64)).result())
                rows.append((f"gaussblur.dask.blur, LocalCluster of processes (the image made "
                             f"and summed on the workers; {without:.2f} s of that without the "
                             f"blur)", count, seconds))
    for name, count, seconds in rows:
        lines.append(f"| {name} | {count} | {seconds:.2f} | {seconds / one_call:.2f} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only-new-arrays", action="store_true",
                        help="the table of new arrays against the C call and OpenCV alone")
    parser.add_argument("--only-samples", action="store_true",
                        help="the table of each sample type against the C call alone")
    parser.add_argument("--gigapixels", type=float, default=2.5,
                        help="size of the dask image; 0 leaves dask out")
    parser.add_argument("--chunk", type=int, default=4096)
    parser.add_argument("--rounds", type=int, default=15, help="rounds at 1920 x 1080")
    args = parser.parse_args()
    print(f"gaussblur {gaussblur.__version__} on {cpu_name()}, {os.cpu_count()} CPUs, "
          f"numpy {numpy.__version__}\n")
    if args.only_samples:
        print(samples_table(args.rounds))
        return
    if args.only_new_arrays:
        print(new_array_table([(1080, 1920), (8000, 8000)], [1, 3, 4],
                              [args.rounds, max(3, args.rounds // 4)]))
        return
    print(peer_table([(1080, 1920), (8000, 8000)], [args.rounds, max(3, args.rounds // 4)]))
    print()
    print(new_array_table([(1080, 1920), (8000, 8000)], [1, 3, 4],
                          [args.rounds, max(3, args.rounds // 4)]))
    print()
    print(same_buffers_table([(1080, 1920), (8000, 8000)], [200, 20]))
    print()
    print(samples_table(args.rounds))
    print()
    print(overhead_table(20000))
    if args.gigapixels > 0:
        print()
        print(dask_table(args.gigapixels, args.chunk, [1, 4, 8]))


if __name__ == "__main__":
    main()
