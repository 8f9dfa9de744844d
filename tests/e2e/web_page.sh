#!/bin/bash
# The web page in Debian's headless chromium (tests/web, node's test runner): built with
# emscripten, served on 127.0.0.1 by python's http.server, and compared with the native
# recorder of this build directory. npm ci installs exactly the lock file's packages
# (puppeteer-core, which downloads no browser).
source "$(dirname "$0")/lib/common.bash" "$@"
root=$(cd "$(dirname "$0")/../.." && pwd)

"$root/scripts/web.sh" build
stamp="$root/node_modules/.velvet1-lock"
if ! cmp -s "$root/package-lock.json" "$stamp"; then
    (cd "$root" && npm ci --ignore-scripts --no-audit --no-fund >&2)
    cp "$root/package-lock.json" "$stamp"
fi
VELVET1_BUILD_DIR="$build" VELVET1_WEB_DIR="$root/build/web" \
    node --test "$root"/tests/web/*.test.mjs
