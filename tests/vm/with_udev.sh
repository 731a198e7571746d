#!/bin/sh
# Runs a command with udevd started first (inside the test VM, which boots
# without it): GStreamer's V4L2 device provider lists only devices udev knows.
set -e
export SYSTEMD_IGNORE_CHROOT=1
/lib/systemd/systemd-udevd --daemon >/dev/null 2>&1
udevadm trigger --action=add
# An emulated guest on a busy host can take longer than one settle allows;
# the command's own checks then say what is missing, which a failed settle
# would hide.
for waited in 20 40 60; do
    udevadm settle -t 20 && break
    echo "with_udev: udev events still queued after ${waited} s" >&2
done
exec "$@"
