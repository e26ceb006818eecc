#!/bin/sh
# leaves_no_files.sh RUNNER CORPUS [RUNNER CORPUS...]: runs each corpus runner
# under a private TMPDIR and fails when anything is left in it afterwards.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
while [ $# -ge 2 ]; do
  TMPDIR=$tmp "$1" "$2" >/dev/null
  shift 2
done
left=$(ls -A "$tmp")
if [ -n "$left" ]; then
  echo "left in the temporary folder: $left" >&2
  exit 1
fi
