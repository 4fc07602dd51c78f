#!/bin/sh
# Runs a test program as a user without privileges: as root (CI runs as root) the program runs as
# nobody, for whom permissions hold, so that the cases about them run there too.
if [ "$(id -u)" -ne 0 ]; then
    exec "$@"
fi
exec setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all -- "$@"
