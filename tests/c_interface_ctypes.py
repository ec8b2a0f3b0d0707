"""Calls gaussblur_blur through ctypes alone, as any foreign-function
interface would: the planes the tool blurred one by one are interleaved as
1 to 4 channels, blurred as one image, in place and into a buffer read
upside down, and each channel must be the tool's file for its plane.

Usage: c_interface_ctypes.py LIBRARY WIDTH HEIGHT SIGMA PLANE... (the tool's
output for PLANE is PLANE.out.gray)."""

import ctypes
import sys


def main():
    library, width, height, sigma = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    names = sys.argv[5:]
    gaussblur = ctypes.CDLL(library)
    blur = gaussblur.gaussblur_blur
    blur.restype = ctypes.c_int
    blur.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_ssize_t,
                     ctypes.c_int64, ctypes.c_int64, ctypes.c_int, ctypes.c_float, ctypes.c_int]
    message = gaussblur.gaussblur_error_message
    message.restype = ctypes.c_char_p
    message.argtypes = [ctypes.c_int]

    planes = [open(name, "rb").read() for name in names]
    blurred = [open(name + ".out.gray", "rb").read() for name in names]
    for channels in range(1, len(planes) + 1):
        row = width * channels
        interleaved = bytearray(row * height)
        for c in range(channels):
            interleaved[c::channels] = planes[c]
        expected = bytearray(row * height)
        for c in range(channels):
            expected[c::channels] = blurred[c]

        # Into a padded buffer whose rows run from the bottom up.
        stride = row + 5
        out = (ctypes.c_uint8 * (stride * height))()
        source = (ctypes.c_uint8 * len(interleaved)).from_buffer(interleaved)
        last_row = ctypes.addressof(out) + (height - 1) * stride
        code = blur(ctypes.addressof(source), row, last_row, -stride, width, height, channels,
                    sigma, 0)
        if code != 0:
            sys.exit(f"{channels} channels: {message(code).decode()}")
        got = bytearray()
        for y in range(height):
            start = (height - 1 - y) * stride
            got += bytes(out[start:start + row])
        if got != expected:
            sys.exit(f"{channels} channels upside down: the bytes differ from the tool's")

        # In place, on one thread.
        code = blur(ctypes.addressof(source), row, ctypes.addressof(source), row, width, height,
                    channels, sigma, 1)
        del source
        if code != 0 or interleaved != expected:
            sys.exit(f"{channels} channels in place: code {code}, or the bytes differ")

    # A refused call: its code and message, through the same interface.
    code = blur(None, width, None, width, width, height, 1, sigma, 1)
    if code != -1 or b"null" not in message(code):
        sys.exit(f"a null pointer gave {code}: {message(code)!r}")
    print(f"ctypes: 1 to {len(planes)} channels of {width} x {height} give the tool's bytes")


main()
