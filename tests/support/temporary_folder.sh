#!/bin/sh
# Every test makes its scratch directories in the temporary folder ($TMPDIR, else /tmp). One
# that is not there, or cannot be written, stops the suite here, once, instead of failing each
# test on its own: the other tests require this one (the fixture pelrin_temporary_folder).
folder=${TMPDIR:-/tmp}
if [ ! -d "$folder" ]; then
    echo "temporary folder: TMPDIR=$folder is no directory; the tests make their scratch directories there: create it or unset TMPDIR" >&2
    exit 1
fi
if [ ! -w "$folder" ] || [ ! -x "$folder" ]; then
    echo "temporary folder: $folder cannot be written by this user; the tests make their scratch directories there" >&2
    exit 1
fi
