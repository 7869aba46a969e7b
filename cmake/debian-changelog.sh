#!/bin/sh
# debian-changelog.sh NEWS PACKAGE MAINTAINER OUTPUT - writes the package's
# changelog in Debian's format, compressed as Debian's tools compress it
# (gzip -9n: no name or time stamp, so the same notes give the same bytes),
# from the release notes kept by hand. In NEWS, each "## VERSION (DATE)"
# heading (DATE as YYYY-MM-DD) starts an entry, each "- " line starts an
# item and lines indented under it continue the item; what comes before the
# first heading is the file's own introduction. Anything else inside an
# entry is refused, so that no note is silently left out of the package.
set -eu
news=$1 package=$2 maintainer=$3 output=$4
text=$(LC_ALL=C awk -v package="$package" -v maintainer="$maintainer" '
  function close_entry() {
    if (version == "") return
    if (items == 0) fail("release " version " has no items")
    printf "\n -- %s  %s\n\n", maintainer, date
  }
  function fail(why) {
    printf "%s:%d: %s\n", FILENAME, FNR, why > "/dev/stderr"; failed = 1; exit 1
  }
  /^## / {
    if (!match($0, /^## [0-9][0-9A-Za-z.+~]* \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/))
      fail("not a release heading \"## VERSION (YYYY-MM-DD)\"")
    close_entry()
    version = $2
    day = substr($3, 2, 10)
    command = "date -u -R -d " day
    date = ""
    command | getline date
    close(command)
    if (date == "") fail("not a date: " day)
    printf "%s (%s) unstable; urgency=medium\n\n", package, version
    items = 0
    next
  }
  version == "" { next }
  /^- / { items++; print "  * " substr($0, 3); next }
  /^  [^ ]/ && items > 0 { print "    " substr($0, 3); next }
  /^$/ { next }
  { fail("not an item (\"- \") nor its continuation (two spaces)") }
  END {
    if (failed) exit 1
    if (version == "") { printf "%s: no release heading\n", FILENAME > "/dev/stderr"; exit 1 }
    close_entry()
  }' "$news")
printf '%s\n' "$text" | gzip -9n >"$output"
