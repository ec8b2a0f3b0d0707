#!/usr/bin/env python3
"""Opens the page in headless Chromium, served on 127.0.0.1 (a secure
context, which crypto.subtle needs), has it blur the bundled sample at a
fixed sigma and requires the SHA-256 that the native tool's output has; then
grey and colour PNGs, plain and with gAMA, cHRM, sRGB or iCCP chunks, through
the file input, each of which must give the tool's digest of the file's own
pixels. The page's blurs of a 1920 x 1080 colour and grey picture, cut
into bands across its workers, must be one call's bytes. Opened from disk,
the page must say how to serve it. Saves a screenshot, and prints the
page's own real-time figure for a 1920 x 1080 blur (printed, never judged:
speed is the benchmarks' business).

    page_test.py SITE_DIR SAMPLE NATIVE_TOOL SCREENSHOT

SITE_DIR is the staged page (index.html, page.js, scene.gray, gaussblur/).
NATIVE_TOOL may be missing, and the digest it gave is then taken from this
file. Chromium and chromedriver are found on PATH or through
GAUSSBLUR_CHROMIUM and GAUSSBLUR_CHROMEDRIVER. Exit status 77 when selenium,
Chromium or chromedriver is missing.
"""
import functools
import hashlib
import http.server
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import zlib

SKIP = 77
SIGMA = "3"
# What build/gaussblur 640 480 3 samples/scene.gray writes.
SAMPLE_DIGEST_AT_3 = "de0f1d15a7b508c99dd5143faff0c2168ab548d1d14073dc04cdd6bd1ac63b36"


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIP)


def find_program(variable, names):
    if os.environ.get(variable):
        return os.environ[variable]
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    return None


def have_tool(native_tool):
    return bool(native_tool) and os.path.isfile(native_tool) and os.access(native_tool, os.X_OK)


def tool_digest(native_tool, grey, width, height):
    """SHA-256 of the file the native tool writes for these bytes."""
    with tempfile.TemporaryDirectory() as work:
        image = os.path.join(work, "picture.gray")
        with open(image, "wb") as file:
            file.write(grey)
        subprocess.run([native_tool, str(width), str(height), SIGMA, image], check=True,
                       stdout=subprocess.DEVNULL)
        with open(image + ".out.gray", "rb") as output:
            return hashlib.sha256(output.read()).hexdigest()


def expected_digest(sample, native_tool):
    if not have_tool(native_tool):
        print(f"no native tool at '{native_tool}': using the digest it gave for the sample")
        return SAMPLE_DIGEST_AT_3
    with open(sample, "rb") as file:
        return tool_digest(native_tool, file.read(), 640, 480)


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png(path, width, height, channels, pixels, extra_chunks):
    """An 8-bit grey (one channel) or RGB (three) PNG with the chunks given
    between IHDR and IDAT."""
    colour_type = {1: 0, 3: 2}[channels]
    stride = width * channels
    rows = b"".join(b"\0" + pixels[y * stride:(y + 1) * stride] for y in range(height))
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n"
                   + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
                   + b"".join(chunk(kind, data) for kind, data in extra_chunks)
                   + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def s15(value):
    return struct.pack(">i", round(value * 65536))


def icc_profile(colour_space):
    """A display profile whose tone curves are linear (gamma 1.0), far from
    sRGB's: a browser that applied it would change every mid-tone."""
    def tag_xyz(x, y, z):
        return b"XYZ \0\0\0\0" + s15(x) + s15(y) + s15(z)

    description = b"linear test profile\0"
    tags = [(b"desc", b"desc\0\0\0\0" + struct.pack(">I", len(description)) + description
             + b"\0" * (4 + 4 + 2 + 1 + 67)),
            (b"wtpt", tag_xyz(0.9642, 1.0, 0.8249))]
    linear = b"curv\0\0\0\0" + struct.pack(">IH", 1, 0x0100) + b"\0\0"
    if colour_space == b"GRAY":
        tags.append((b"kTRC", linear))
    else:
        tags += [(b"rXYZ", tag_xyz(0.4361, 0.2225, 0.0139)),
                 (b"gXYZ", tag_xyz(0.3851, 0.7169, 0.0971)),
                 (b"bXYZ", tag_xyz(0.1431, 0.0606, 0.7141)),
                 (b"rTRC", linear), (b"gTRC", linear), (b"bTRC", linear)]
    offset = 128 + 4 + 12 * len(tags)
    table, data = b"", b""
    for signature, body in tags:
        body += b"\0" * (-len(body) % 4)
        table += signature + struct.pack(">II", offset + len(data), len(body))
        data += body
    size = offset + len(data)
    header = (struct.pack(">I", size) + b"\0" * 4 + struct.pack(">I", 0x02100000) + b"mntr"
              + colour_space + b"XYZ " + b"\0" * 12 + b"acsp" + b"\0" * 24
              + struct.pack(">I", 0) + s15(0.9642) + s15(1.0) + s15(0.8249) + b"\0" * 48)
    assert len(header) == 128
    return header + struct.pack(">I", len(tags)) + table + data


def colour_chunks(colour_space):
    """Each case's chunks: none; what ImageMagick writes by default (gAMA and
    cHRM of sRGB); a gamma far from the screen's; sRGB with its gAMA; an
    embedded profile."""
    srgb_primaries = struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)
    profile = zlib.compress(icc_profile(colour_space))
    return {
        "plain": [],
        "gama_chrm": [(b"gAMA", struct.pack(">I", 45455)), (b"cHRM", srgb_primaries)],
        "gama_1": [(b"gAMA", struct.pack(">I", 100000))],
        "srgb": [(b"sRGB", b"\0"), (b"gAMA", struct.pack(">I", 45455))],
        "iccp": [(b"iCCP", b"linear\0\0" + profile)],
    }


def pictures(folder):
    """Writes the grey and colour PNGs and returns (path, grey plane as the
    page computes it, width, height) for each: a grey picture's plane is its
    own grey, a colour one's the page's weighted sum of the file's values."""
    width, height = 211, 97
    grey = bytes((x * 5 + y * 3) % 256 for y in range(height) for x in range(width))
    colour = bytearray()
    for y in range(height):
        for x in range(width):
            colour += bytes(((x * 7 + y) % 256, (x * y) % 256, (255 - 3 * y) % 256))
    colour_grey = bytes((299 * colour[i] + 587 * colour[i + 1] + 114 * colour[i + 2] + 500) // 1000
                        for i in range(0, len(colour), 3))
    made = []
    for kind, channels, pixels, plane, space in (("grey", 1, grey, grey, b"GRAY"),
                                                ("colour", 3, bytes(colour), colour_grey, b"RGB ")):
        for name, chunks in colour_chunks(space).items():
            path = os.path.join(folder, f"{kind}_{name}.png")
            png(path, width, height, channels, pixels, chunks)
            made.append((path, plane, width, height))
    return made


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".js": "text/javascript", ".wasm": "application/wasm"}

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass


def serve(site):
    # Port 0: the system picks a free one.
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(QuietHandler, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start_browser(chromium, chromedriver, profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    # Root cannot use Chromium's sandbox; everyone else keeps it. The rest
    # keeps a headless run from reaching out to the network, which a closed
    # machine refuses.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-dev-shm-usage", f"--user-data-dir={profile}",
                 "--window-size=1400,900"):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    site, sample, native_tool, screenshot = sys.argv[1:]
    try:
        import selenium  # noqa: F401 - only its presence is checked here
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import WebDriverWait
    except ImportError:
        skip("python3-selenium is not installed")
    chromium = find_program("GAUSSBLUR_CHROMIUM", ["chromium", "chromium-browser", "google-chrome"])
    chromedriver = find_program("GAUSSBLUR_CHROMEDRIVER", ["chromedriver"])
    if not chromium or not chromedriver:
        skip("Chromium or chromedriver not found (apt-get install chromium chromium-driver)")

    expected = expected_digest(sample, native_tool)
    server = serve(site)
    profile = tempfile.mkdtemp(prefix="gaussblur-chromium-")
    browser = None
    try:
        browser = start_browser(chromium, chromedriver, profile)
        browser.get(f"http://127.0.0.1:{server.server_address[1]}/index.html")
        wait = WebDriverWait(browser, 60)
        status = lambda: browser.find_element(By.ID, "status")  # noqa: E731

        def settled(_):
            state = status().get_attribute("data-state")
            if state == "error":
                raise AssertionError(status().text)
            return state == "done" and status().get_attribute("data-sigma") == SIGMA

        # Away from the fixed sigma and back, as a user drags the slider.
        for sigma in ("7.5", SIGMA):
            browser.execute_script(
                "const s = document.getElementById('sigma');"
                "s.value = arguments[0]; s.dispatchEvent(new Event('input'));", sigma)
        wait.until(settled)
        digest = browser.find_element(By.ID, "digest").text
        if digest != expected:
            print(f"FAIL: the page's digest at sigma {SIGMA} is {digest}, the tool's {expected}")
            return 1
        print(f"the page's digest of the sample at sigma {SIGMA} is the tool's: {digest}")
        print(f"path: {browser.find_element(By.ID, 'implementation').text}")
        browser.save_screenshot(screenshot)
        print(f"screenshot: {screenshot}")

        # Grey and colour PNGs through the file input, with and without the
        # chunks that make a browser convert colours: the page must blur the
        # file's own pixels to the tool's bytes.
        if not have_tool(native_tool):
            print("PNG pictures not checked: needs the native tool")
        else:
            wrong = []
            for png_path, plane, width, height in pictures(profile):
                name = os.path.basename(png_path)
                browser.find_element(By.ID, "picture").send_keys(png_path)
                wait.until(lambda _, name=name: f"Blurred {name} at" in status().text
                           and settled(_))
                digest = browser.find_element(By.ID, "digest").text
                if digest != tool_digest(native_tool, plane, width, height):
                    wrong.append(name)
            if wrong:
                print("FAIL: the page's digest is not the tool's for the file's own pixels of "
                      + ", ".join(wrong))
                return 1
            print("the page's digests of grey and colour PNGs, plain and with gAMA, cHRM, "
                  "sRGB or iCCP chunks, are the tool's of the files' own pixels")

        browser.find_element(By.ID, "time-1080").click()
        result = browser.find_element(By.ID, "bench-result")

        def timed(_):
            if status().get_attribute("data-state") == "error":
                raise AssertionError(status().text)
            return result.get_attribute("data-colour-ms")

        wait.until(timed)
        if result.get_attribute("data-same") != "true":
            print("FAIL: the page's blur of a 1920 x 1080 picture differs from one call's bytes: "
                  + result.get_attribute("data-wrong"))
            return 1
        print("the page's bands of 1920 x 1080 colour and grey pictures are one call's bytes")
        timings = (f"{result.get_attribute('data-grey-ms')} ms, a colour one "
                   f"{result.get_attribute('data-colour-ms')} ms (its first run "
                   f"{result.get_attribute('data-colour-first-ms')} ms; blurImageData "
                   f"{result.get_attribute('data-image-data-ms')} ms on one thread)")

        # Opened from disk the module never loads: the page must say to serve
        # its folder, and name the folder.
        browser.get(pathlib.Path(site, "index.html").resolve().as_uri())
        wait.until(lambda _: status().get_attribute("data-state") == "needs-server")
        command = browser.find_element(By.ID, "serve-command").text
        folder = os.path.realpath(site)
        if command != f"python3 -m http.server -b 127.0.0.1 -d '{folder}' 8000":
            print(f"FAIL: opened as a file, the page says to run '{command}'")
            return 1
        print(f"opened as a file, the page says: {status().text}")
        print(f"1920 x 1080 in the page, real time, fastest of 7: a grey picture {timings}")
        return 0
    finally:
        if browser is not None:
            browser.quit()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
