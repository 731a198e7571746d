# shellcheck shell=bash
# Sourced by the bench scripts: a process's CPU time as /proc counts it.

# utime + stime of a process, in clock ticks (getconf CLK_TCK a second). The
# command name is cut off first because it may contain spaces.
cpu_ticks() {
  local stat
  stat="$(<"/proc/$1/stat")"
  stat="${stat##*) }"
  read -r -a fields <<<"$stat"
  echo $((fields[11] + fields[12]))
}
