#!/bin/sh
# Runs a command with udevd started first (inside the test VM, which boots
# without it): GStreamer's V4L2 device provider lists only devices udev knows.
set -e
export SYSTEMD_IGNORE_CHROOT=1
/lib/systemd/systemd-udevd --daemon >/dev/null 2>&1
udevadm trigger --action=add
udevadm settle -t 20
exec "$@"
