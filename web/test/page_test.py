#!/usr/bin/env python3
"""Opens the page in headless Chromium, served on 127.0.0.1 (a secure
context, which crypto.subtle needs), has it blur the bundled sample at a
fixed sigma and requires the SHA-256 that the native tool's output has. Saves
a screenshot, and prints the page's own real-time figure for a 1920 x 1080
blur (printed, never judged: speed is the benchmarks' business).

    page_test.py SITE_DIR SAMPLE NATIVE_TOOL SCREENSHOT

SITE_DIR is the staged page (index.html, page.js, logo.gray, gaussblur/).
NATIVE_TOOL may be missing, and the digest it gave is then taken from this
file. Chromium and chromedriver are found on PATH or through
GAUSSBLUR_CHROMIUM and GAUSSBLUR_CHROMEDRIVER. Exit status 77 when selenium,
Chromium or chromedriver is missing.
"""
import functools
import hashlib
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading

SKIP = 77
SIGMA = "3"
# What build/gaussblur 640 480 3 samples/logo.gray writes.
SAMPLE_DIGEST_AT_3 = "1d0d8519d2bd16f66d09301de0b658e980ee824c40d76fe0fe14cb65e3bb0618"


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


def colour_picture(path):
    """Writes a colour PNG (no colour profile, so the browser takes its bytes
    as they are) and returns its grey plane as the page computes it, or None
    without PIL."""
    try:
        from PIL import Image
    except ImportError:
        return None
    width, height = 211, 97
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes(((x * 7 + y) % 256, (x * y) % 256, (255 - 3 * y) % 256))
    Image.frombytes("RGB", (width, height), bytes(pixels)).save(path)
    grey = bytes((299 * pixels[i] + 587 * pixels[i + 1] + 114 * pixels[i + 2] + 500) // 1000
                 for i in range(0, len(pixels), 3))
    return grey, width, height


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

        # A colour picture through the file input: decoded by the browser,
        # its grey plane is the page's formula's, blurred to the tool's bytes.
        png = os.path.join(profile, "colour.png")
        colour = colour_picture(png)
        if colour is None or not have_tool(native_tool):
            print("colour picture not checked: needs python3-pil and the native tool")
        else:
            browser.find_element(By.ID, "picture").send_keys(png)
            wait.until(lambda _: "colour.png" in status().text and settled(_))
            digest = browser.find_element(By.ID, "digest").text
            expected = tool_digest(native_tool, *colour)
            if digest != expected:
                print(f"FAIL: the page's digest of a colour PNG is {digest}, the tool's of "
                      f"its grey plane {expected}")
                return 1
            print("the page's digest of a colour PNG's grey plane is the tool's")

        browser.find_element(By.ID, "time-1080").click()
        result = browser.find_element(By.ID, "bench-result")

        def timed(_):
            if status().get_attribute("data-state") == "error":
                raise AssertionError(status().text)
            return result.get_attribute("data-colour-ms")

        wait.until(timed)
        if result.get_attribute("data-same") != "true":
            print("FAIL: the page's blur of a colour picture differs from blurImageData's")
            return 1
        print("1920 x 1080 in the page, real time, fastest of 7: a grey picture "
              f"{result.get_attribute('data-grey-ms')} ms, a colour one "
              f"{result.get_attribute('data-colour-ms')} ms (blurImageData "
              f"{result.get_attribute('data-image-data-ms')} ms on one thread)")
        return 0
    finally:
        if browser is not None:
            browser.quit()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
