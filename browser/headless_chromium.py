"""Debian's Chromium, headless, driven by Debian's chromedriver through
Selenium: how the browser tests, the redraw measurement and the README's
screenshot open the step-through pages. Run with Debian's /usr/bin/python3,
which has python3-selenium.

As a script it takes a screenshot of one step of a page:

    /usr/bin/python3 browser/headless_chromium.py PAGE.html STEP OUT.png
"""

import contextlib
import ctypes
import json
import re
import pathlib
import shutil
import signal
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

CHROMEDRIVER = "/usr/bin/chromedriver"
# The browser as chromedriver starts it: Chromium, ended with chromedriver.
BROWSER = str(pathlib.Path(__file__).resolve().parent / "chromium_dying_with_parent.sh")
PR_SET_PDEATHSIG = 1


def killed_with_parent():
    """In a child about to start: it is killed when its parent ends, also
    when the test that started it is killed and can clean up nothing."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)

# The screen the pages are made for.
WIDTH, HEIGHT = 1280, 800


@contextlib.contextmanager
def headless_chromium(trace=False):
    """Starts Chromium with a fresh profile and a 1280 x 800 viewport, with
    the browser's console and network events logged, and with the network
    switched off for the pages it opens. With trace, the performance log
    also holds the browser's trace of what it does to draw each frame."""
    profile = tempfile.mkdtemp(prefix="headless-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = BROWSER
    for flag in ("--headless", "--no-sandbox", "--disable-gpu",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--no-first-run", "--user-data-dir=" + profile,
                 f"--window-size={WIDTH},{HEIGHT}"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    if trace:
        options.add_experimental_option("perfLoggingPrefs", {
            "traceCategories": "devtools.timeline", "enableNetwork": False, "enablePage": False})
    driver = None
    try:
        # chromedriver and the browser end with the process that started
        # them, however it ends, not only when it quits them.
        service = Service(CHROMEDRIVER, popen_kw={"preexec_fn": killed_with_parent})
        driver = webdriver.Chrome(service=service, options=options)
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        yield driver
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def page_url(page, step=None):
    """The file:// address of a page, at a step when one is given."""
    url = pathlib.Path(page).resolve().as_uri()
    return url if step is None else f"{url}#step={step}"


def open_page(driver, url):
    """Opens a page and waits until its script has drawn the first step, or
    the step the address names: an address that differs from the page's
    own only in its step moves the page there without loading it again."""
    driver.get(url)
    WebDriverWait(driver, 30).until(
        lambda d: d.execute_script("return document.readyState") == "complete")
    step = re.search(r"#step=(\d+)$", url)
    if step is not None:
        # A step past the last shows the last.
        WebDriverWait(driver, 30).until(lambda d: d.execute_script(
            "const position = document.getElementById('position');"
            "const shown = /^(\\d+) \\/ (\\d+)/.exec(position === null ? '' : position.textContent);"
            "return shown !== null && (Number(shown[1]) === arguments[0] ||"
            "    arguments[0] > Number(shown[2]) && shown[1] === shown[2]);",
            int(step.group(1))))


def requests_made(driver):
    """The addresses the pages asked for since the last call: every
    Network.requestWillBeSent event of the performance log."""
    addresses = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            addresses.append(message["params"]["request"]["url"])
    return addresses


def console_messages(driver):
    """What the pages wrote to the console since the last call, errors
    included, as (level, message) pairs."""
    return [(entry["level"], entry["message"]) for entry in driver.get_log("browser")]


def screenshot(page, step, out):
    with headless_chromium() as driver:
        open_page(driver, page_url(page, step))
        WebDriverWait(driver, 30).until(
            lambda d: d.find_element("id", "position").text.startswith(f"{step} /"))
        driver.save_screenshot(out)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: browser/headless_chromium.py PAGE.html STEP OUT.png")
    screenshot(sys.argv[1], int(sys.argv[2]), sys.argv[3])
