#!/bin/sh
# Debian's Chromium, killed at once when the process that started it ends
# (chromedriver, itself killed when its test ends, however it ends): the
# browser's own helper processes end with it. headless_chromium.py gives
# this as the browser chromedriver starts.
exec setpriv --pdeathsig KILL -- /usr/bin/chromium "$@"
