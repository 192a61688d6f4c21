#!/usr/bin/env bash
# mkman.sh SVXCARD VERSION: writes the manual page of svxcard to standard output, made from the
# program's own --help so that the two never disagree.
set -euo pipefail
program=$1
version=$2
help=$("$program" --help)

# roff treats a backslash as an escape and a leading full stop as a request.
roff() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e 's/^\./\\\&./'; }

cat <<HEAD
.TH SVXCARD 1 "" "Stevanox $version" "User Commands"
.SH NAME
svxcard \\- Stevanox from the command line: design files, card images and the card box
.SH SYNOPSIS
.B svxcard
.I COMMAND
.RI [ ARGUMENTS ]
.br
.B svxcard
.BR \\-\\-help " | " \\-\\-version
.SH DESCRIPTION
.B svxcard
runs the procedures of the Stevanox card writer without its dialogs. Each command reports an
error as one line on standard error and ends with a non-zero status: 1 when the work failed,
2 for a usage error.
.SH COMMANDS
HEAD
# After "commands:", each command is a line "  NAME ARGUMENTS" followed by "      HELP".
printf '%s\n' "$help" | sed -n '/^commands:/,$p' | tail -n +2 | roff | while IFS= read -r line; do
  case "$line" in
    "      "*) printf '%s\n' "${line#      }" ;;
    "  "*) printf '.TP\n.B %s\n' "${line#  }" ;;
  esac
done
cat <<'TAIL'
.SH ENVIRONMENT
.TP
.B STEVANOX_HOME
the folder of the settings and work files; else
.IR $XDG_CONFIG_HOME/stevanox ,
else
.IR ~/.config/stevanox .
.TP
.B STEVANOX_PORT_SCAN
the serial devices the box finder tries after the ports of the settings, as glob patterns
separated by colons (default
.IR /dev/ttyUSB*:/dev/ttyACM*:/dev/ttyS* ).
.SH FILES
.TP
.I Stevanox.ini
in the home: section
.B Options
holds the settings, section
.B Ports
maps COM names to devices (Com3=/dev/ttyUSB0).
.TP
.I share/stevanox
beside the program's folder: the resource module and the data files; a file of the same name
in the home wins.
TAIL
