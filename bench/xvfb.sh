# shellcheck shell=bash
# Sourced by the bench scripts: a private X server for runs that need real
# X11 work. start_xvfb picks the first free display from :91 and sets
# `display` and `xvfb_pid`; stop_xvfb ends that server (only that one).

xvfb_pid=""
display=""

start_xvfb() {
  local n=91 log
  while [[ -e "/tmp/.X$n-lock" || -e "/tmp/.X11-unix/X$n" ]]; do n=$((n + 1)); done
  display=":$n"
  log="$(mktemp)"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    if xdpyinfo -display "$display" >/dev/null 2>&1; then
      rm -f "$log"
      return 0
    fi
    sleep 0.1
  done
  echo "Xvfb did not start on $display:" >&2
  cat "$log" >&2
  rm -f "$log"
  stop_xvfb
  return 1
}

stop_xvfb() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}
