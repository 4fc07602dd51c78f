#!/bin/sh
# run-fuzzer.sh WORK FUZZER [OPTION...] -- FOLDER...
# Runs a libFuzzer program from an empty WORK folder (new inputs go there, never into the seed
# folders) and the FOLDERs that exist (a target may have no regression cases yet).
set -eu
work=$1
fuzzer=$2
shift 2
options=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    options="$options $1"
    shift
done
[ $# -gt 0 ] && shift
folders=""
for folder in "$@"; do
    [ -d "$folder" ] && folders="$folders $folder"
done
rm -rf "$work"
mkdir -p "$work"
# shellcheck disable=SC2086
exec "$fuzzer" $options "$work" $folders
