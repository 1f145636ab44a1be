#!/usr/bin/env bash
# scripts/demo's arguments: none (the default data) or a file and its size.
# Anything else is refused with a usage line before anything is installed or
# built. The script runs from a copy whose scripts/deps only records that it
# was reached and stops the demo there, so that nothing is installed, built
# or fetched.
#   demo_arguments.sh SCRIPTS_DEMO
set -euo pipefail
demo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/scripts"
cp "$demo" "$work/scripts/demo"
printf '#!/bin/sh\ntouch "%s/reached"\nexit 3\n' "$work" >"$work/scripts/deps"
chmod +x "$work/scripts/demo" "$work/scripts/deps"
: >"$work/data"

failures=0
# expect WHAT ARGS...: WHAT is "refused" (a usage line, exit 2, deps never
# reached) or "accepted" (deps reached).
expect() {
    local what=$1 status=0
    shift
    rm -f "$work/reached"
    "$work/scripts/demo" "$@" >"$work/out" 2>"$work/err" || status=$?
    if [ "$what" = refused ]; then
        if [ "$status" -ne 2 ] || [ -e "$work/reached" ] || ! grep -q '^usage: scripts/demo' "$work/err"; then
            echo "scripts/demo $*: expected a refusal (status $status):" >&2
            cat "$work/err" >&2
            failures=$((failures + 1))
        fi
    elif [ ! -e "$work/reached" ]; then
        echo "scripts/demo $*: expected to go on to installing (status $status):" >&2
        cat "$work/err" >&2
        failures=$((failures + 1))
    fi
}

expect accepted
expect accepted "$work/data" 4
expect accepted "$work/data" 12
expect refused "$work/data"
expect refused "$work/data" x
expect refused "$work/data" 0
expect refused "$work/data" 4x
expect refused "$work/data" ""
expect refused "$work/data" 4 extra
expect refused --help
[ "$failures" -eq 0 ]
