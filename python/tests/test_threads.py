"""The GIL is released while an image is blurred, so other Python threads
run meanwhile and several threads can blur at once."""

import sys
import threading

import numpy
import pytest

import gaussblur
from conftest import noise


def test_another_thread_runs_during_a_blur():
    image = noise((8000, 8000), seed=30)

    def this_thread_ran_during_the_blur():
        entered = threading.Event()
        done = threading.Event()

        def blur():
            entered.set()
            gaussblur.blur(image, 3.0, threads=1)
            done.set()

        worker = threading.Thread(target=blur)
        worker.start()
        entered.wait()
        count = sum(1 for _ in range(20000))
        blur_still_running = not done.is_set()
        worker.join()
        assert count == 20000
        return blur_still_running

    interval = sys.getswitchinterval()
    # Without a forced switch, this thread can only run when the other one
    # waits, which it does only inside the blur if it lets go of the GIL.
    sys.setswitchinterval(60)
    try:
        # On a machine busy enough to hold this thread off for a whole blur,
        # one of three tries still shows it.
        assert any(this_thread_ran_during_the_blur() for _ in range(3)), \
            "this thread ran only once the blur had returned"
    finally:
        sys.setswitchinterval(interval)


# Beyond a C int, a count means what the nearest int does: at most that
# many, or (0 or less) one per CPU.
THREAD_COUNTS = {
    "beyond a long long": 10**30,
    "beyond a long long, negative": -(10**30),
    "beyond an int": 2**40,
    "numpy int64": numpy.int64(3),
    "anything with __index__": type("Three", (), {"__index__": lambda self: 3})(),
}


@pytest.mark.parametrize("threads", THREAD_COUNTS.values(), ids=THREAD_COUNTS.keys())
def test_threads_is_any_int(threads):
    image = noise((300, 200), seed=31)
    numpy.testing.assert_array_equal(gaussblur.blur(image, 2.0, threads=threads),
                                     gaussblur.blur(image, 2.0, threads=1))


def test_threads_blurring_at_once_get_their_own_bytes():
    images = [noise((500, 700), seed=seed) for seed in range(8)]
    expected = [gaussblur.blur(image, 2.0, threads=1) for image in images]
    results = [None] * len(images)

    def blur(index):
        for _ in range(3):
            results[index] = gaussblur.blur(images[index], 2.0, threads=0)

    workers = [threading.Thread(target=blur, args=(i,)) for i in range(len(images))]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    for result, reference in zip(results, expected):
        numpy.testing.assert_array_equal(result, reference)


def test_a_forked_child_blurs_on_every_thread_count():
    # multiprocessing on Linux forks by default: the child must not wait for
    # threads of its parent's that it does not have.
    import multiprocessing

    image = noise((600, 800), seed=31)
    expected = gaussblur.blur(image, 2.0, threads=0)
    context = multiprocessing.get_context("fork")
    with context.Pool(2) as pool:
        calls = pool.starmap_async(_blur_in_child, [(image, threads) for threads in (0, 1, 3)])
        results = calls.get(timeout=120)
    for result in results:
        numpy.testing.assert_array_equal(result, expected)


def _blur_in_child(image, threads):
    return gaussblur.blur(image, 2.0, threads=threads)
