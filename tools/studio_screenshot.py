"""Takes the README's screenshots of the recursion studio at 1366 x 768, the
most common laptop screen: starts a studio (tools/studio.sh) on a free port
of 127.0.0.1 with a temporary cache, runs examples/hanoi.cpp with the
argument 2 in its page in headless Chromium (browser/headless_chromium.py),
opens the step-through page at one step and saves the window as OUT.png,
then with the code folded away (Hide code) as OUT-folded.png. Run as root
with Debian's /usr/bin/python3 (python3-aiohttp, python3-selenium), as the
studio needs.

    /usr/bin/python3 tools/studio_screenshot.py [OUT.png]   (docs/studio.png)
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

PROJECT_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(PROJECT_DIR, "browser"))
from headless_chromium import headless_chromium  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

WIDTH, HEIGHT = 1366, 768
EXAMPLE, ARGUMENTS, STEP = "hanoi.cpp", "2", 33
# How long to wait for the studio and the browser, in seconds.
PATIENCE = 120


def start_studio(folder):
    """Starts a studio whose temporary files and cache are in FOLDER, and
    returns the process and its address."""
    environment = dict(os.environ, TMPDIR=folder)
    studio = subprocess.Popen(
        [os.path.join(PROJECT_DIR, "tools", "studio.sh"), "--port", "0",
         "--cache", os.path.join(folder, "cache")],
        stdout=subprocess.PIPE, text=True, env=environment)
    match = re.fullmatch(r"recursion studio: (http://\S+/)\n", studio.stdout.readline())
    if not match:
        studio.kill()
        sys.exit("studio_screenshot.py: the studio did not start")
    return studio, match.group(1)


def take(driver, address, out, folded):
    """Runs the example in the studio's page at ADDRESS and saves the
    window in OUT, and in FOLDED with the code folded away."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
    # The studio is on this machine; the browser reaches nothing else.
    driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
        "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
    wait = WebDriverWait(driver, PATIENCE)
    driver.get(address)
    examples = driver.find_element("id", "examples")
    wait.until(lambda _: len(Select(examples).options) > 1)
    Select(examples).select_by_visible_text(EXAMPLE)
    # Choosing the example fills in its own arguments, in place of these.
    arguments = driver.find_element("id", "arguments")
    arguments.clear()
    arguments.send_keys(ARGUMENTS)
    driver.find_element("id", "run").click()
    steps = driver.find_element("id", "steps")
    wait.until(lambda _: steps.get_attribute("src"))
    driver.execute_script("arguments[0].src += '#step=%d';" % STEP, steps)
    driver.switch_to.frame(steps)
    wait.until(lambda d: d.find_element("id", "position").text.startswith("%d /" % STEP))
    driver.switch_to.default_content()
    # The editor at the recursive routine.
    driver.execute_script(
        "const cm = document.querySelector('#editor .CodeMirror').CodeMirror;"
        "const line = cm.getValue().split('\\n').findIndex(l => l.includes(' move_tower('));"
        "cm.scrollTo(null, cm.heightAtLine(Math.max(line - 1, 0), 'local'));")
    driver.save_screenshot(out)
    fold = driver.find_element("id", "fold-code")
    fold.click()
    wait.until(lambda _: fold.get_attribute("aria-expanded") == "false")
    # Once the step view has taken the room the code gave up.
    driver.execute_script("return new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));")
    driver.save_screenshot(folded)


def main(argv):
    out = argv[0] if argv else os.path.join(PROJECT_DIR, "docs", "studio.png")
    folded = re.sub(r"(\.png)?$", "-folded.png", out, count=1)
    folder = tempfile.mkdtemp(prefix="studio-screenshot-")
    # The sandboxes' uids pass through it to their runs' folders.
    os.chmod(folder, 0o711)
    studio, address = start_studio(folder)
    try:
        with headless_chromium() as driver:
            take(driver, address, out, folded)
    finally:
        studio.terminate()
        studio.wait()
        shutil.rmtree(folder, ignore_errors=True)
    for made in (out, folded):
        print("%s: %d bytes" % (made, os.path.getsize(made)))


if __name__ == "__main__":
    main(sys.argv[1:])
