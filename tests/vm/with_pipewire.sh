#!/bin/bash
# Runs a command inside a desktop-like PipeWire session (in the test VM):
# udev, a D-Bus session bus, pipewire and WirePlumber, whose V4L2 monitor
# turns every camera into a PipeWire node. The command starts once a camera
# node is there; the session ends with it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [[ ${1:-} != --in-session ]]; then
  # WirePlumber gives up without a session bus.
  exec "$here/with_udev.sh" dbus-run-session -- "$0" --in-session "$@"
fi
shift

# WirePlumber exits at once when its Bluetooth monitor finds no BlueZ: switch
# it off before 90-enable-all.lua enables it.
conf=${XDG_CONFIG_HOME:-$HOME/.config}/wireplumber/bluetooth.lua.d
mkdir -p "$conf"
echo 'bluez_monitor.enabled = false' >"$conf/80-dunel-no-bluetooth.lua"

log=${TMPDIR:-/tmp}/dunel-pipewire
mkdir -p "$log"
pipewire >"$log/pipewire.log" 2>&1 &
pw=$!
wireplumber >"$log/wireplumber.log" 2>&1 &
wp=$!
stop() {
  kill "$wp" "$pw" 2>/dev/null || true
  wait "$wp" "$pw" 2>/dev/null || true
}
trap stop EXIT

for _ in $(seq 200); do
  if pw-cli ls Node 2>/dev/null | grep -q '"Video/Source"'; then
    "$@"
    exit
  fi
  kill -0 "$wp" 2>/dev/null || break
  sleep 0.1
done
echo "with_pipewire.sh: no camera node appeared in PipeWire within 20 s" >&2
tail -n 20 "$log/pipewire.log" "$log/wireplumber.log" >&2
exit 1
