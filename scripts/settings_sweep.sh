#!/bin/sh
# settings_sweep.sh BUILD [-j N] [--subset fast] [--list] [--keep] [PATTERN...]
#
# Prints the sweep fixture (tests/fixtures/sweep: two short books with notes,
# a cross-reference, a picture, poetry and a table) once per value of every
# setting the window lets a user choose: each item of every combo list and
# radio group, each check box on and off, and the least, initial and greatest
# value of every number's range.  The settings and their values come from the
# program's own tables: the key map's -D ids (docs/settings.md, which a test
# keeps equal to the key map), the UI definition the build assembles
# (BUILD/bin/vellumix.glade) and data/initialvalues.json.
#
# A print fails on a TeX error, a missing PDF, a verse of the fixture missing
# from the PDF's text (pdftotext) or a run longer than a minute.  A table of
# setting, value, result and seconds is printed; the exit status is 1 when a
# print failed that the subset does not expect to fail.
#
#   -j N           prints at a time (default: all cores)
#   --subset fast  only the common settings (page size, columns, font size,
#                  margins, notes, headers, hyphenation, pictures)
#   --list         list the prints without running them
#   --keep         keep the folders of failed prints (their path is printed)
#   PATTERN        a regular expression; only settings whose -D id or
#                  section/option it finds are printed
exec python3 "$(dirname "$0")/settings_sweep.py" "$@"
