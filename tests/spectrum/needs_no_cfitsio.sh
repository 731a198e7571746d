#!/bin/sh
# The program opens cfitsio when it first reads or writes a FITS file:
# needing it at start would map cfitsio's remote-file stack (curl, TLS, LDAP,
# SSH) into every run, a headless logger's included.
#   needs_no_cfitsio.sh OBJDUMP PROGRAM
set -e
headers=$("$1" -p "$2")
case $headers in
  *NEEDED*cfitsio*) echo "$2 needs cfitsio at start"; exit 1 ;;
  *NEEDED*) exit 0 ;;
  *) echo "$2: no dynamic section read"; exit 1 ;;
esac
