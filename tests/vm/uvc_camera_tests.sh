#!/bin/sh
# The UVC camera's tests in one guest (booting one takes longer than either):
# the program in-process (uvc_camera_test), then `dunel profile` on it.
#   uvc_camera_tests.sh UVC_CAMERA_TEST DUNEL
# Each part has a deadline well inside the guest's: a part that hangs is
# stopped with what hung (uvc-camera diagnose), and the other part still runs.

# bounded SECONDS COMMAND...: COMMAND's status, or 124 when it was stopped.
bounded() {
	limit=$1
	shift
	"$@" &
	pid=$!
	(
		sleep "$limit"
		kill -0 "$pid" 2>/dev/null || exit 0
		echo "uvc_camera_tests: $1 still running after $limit s; what may hang:"
		timeout -k 5 30 "$DUNEL_UVC_CAMERA" diagnose
		kill -KILL "$pid"
	) &
	watchdog=$!
	wait "$pid"
	status=$?
	kill "$watchdog" 2>/dev/null
	[ "$status" -eq 137 ] && return 124
	return "$status"
}

# timed NAME SECONDS COMMAND...: bounded, and says how long it took.
timed() {
	name=$1
	shift
	start=$(date +%s)
	bounded "$@"
	status=$?
	echo "uvc_camera_tests: $name took $(($(date +%s) - start)) s (exit $status)"
	return "$status"
}

timed "the program in-process" 400 "$1"
program=$?
timed "dunel profile" 200 /usr/bin/python3 "$(dirname "$0")/uvc_profile_test.py" "$2"
profile=$?
if [ "$program" -ne 0 ] || [ "$profile" -ne 0 ]; then
	# What the camera's side saw, for a failure that is the camera's.
	echo "--- the camera's program: errors, then its last log lines"
	cat /run/dunel-vm/uvc/gadget.err
	tail -n 30 /run/dunel-vm/uvc/gadget.log
	exit 1
fi
