"""axe-core in headless Chromium, for the page tests: the violations it
finds on the page a selenium driver shows. axe-core is the npm package of
tests/support/package-lock.json (npm ci --prefix tests/support)."""

import os

AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "node_modules", "axe-core",
                   "axe.min.js")

# Runs axe-core, already loaded, on the page but for the elements matched by
# the selectors arguments[0], and answers each violation as
# [impact, rule, [[target, why], ...]], or a string if axe fails.
AXE_RUN = """
const done = arguments[arguments.length - 1];
axe.run({exclude: arguments[0].map((selector) => [selector])}, {resultTypes: ["violations"]})
    .then((results) => done(results.violations.map((violation) => [violation.impact,
        violation.id, violation.nodes.map((node) => [node.target.join(" "),
                                                     node.failureSummary])])),
          (error) => done("axe failed: " + error));
"""


def axe_script():
    """axe-core's script, or raises AssertionError saying how to install it."""
    if not os.path.exists(AXE):
        raise AssertionError(AXE + " is missing: run npm ci --prefix "
                             + os.path.dirname(os.path.abspath(__file__)))
    with open(AXE, encoding="utf-8") as stream:
        return stream.read()


def violations(driver, script, excluded=()):
    """What axe-core (its SCRIPT, from axe_script) finds on the page DRIVER
    shows, but in the elements of the selectors EXCLUDED: one line a
    violation and element, "IMPACT RULE: TARGET: WHY"."""
    driver.execute_script(script)
    found = driver.execute_async_script(AXE_RUN, list(excluded))
    if not isinstance(found, list):
        raise AssertionError(found)
    return ["%s %s: %s: %s" % (impact, rule, target, " ".join(why.split()))
            for impact, rule, nodes in found for target, why in nodes]
