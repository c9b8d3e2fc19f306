#!/usr/bin/env bash
# The program without its NeXus/TIFF plug-in module.
#   formats_plugin_test.sh needed <orbiscat>  the program needs neither libhdf5 nor libtiff
#   formats_plugin_test.sh alone <orbiscat> <module folder relative to the program's>
#                          <installed module folder>
#     a copy of it alone in a folder (no module beside it, none installed) refuses NeXus and
#     TIFF outputs before it creates or changes a file, with a message that names the places
#     it looked, and writes Ixa files as before
set -euo pipefail
mode=$1
exe=$2

if [ "$mode" = needed ]; then
  needed=$(readelf -d "$exe" | grep NEEDED) || { echo "readelf lists no NEEDED of $exe" >&2; exit 1; }
  if grep -Ei 'libhdf5|libtiff' <<<"$needed"; then
    echo "$exe needs the libraries above: they belong to the plug-in module" >&2
    exit 1
  fi
  echo "$exe needs:"; echo "$needed"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/orbiscat"
cd "$work"
run=(./orbiscat -omod n -odim 8 8 -rad Schulz,20_nm,10)
fail() { echo "$*" >&2; exit 1; }

near=$(realpath -m "$work/$3")
installed=$4
# An installed module would be found: the case cannot be made here.
[ -e "$installed/orbiscat-formats.so" ] && { echo "skipped: a module is installed in $installed"; exit 77; }

# name of the refused file | option words | the start of the error line
cases=(
  "out.h5||The output file $work/out.h5 cannot be written"
  "out.tiff||The output file $work/out.tiff cannot be written"
  "avg.h5|-azim avg.h5|The azimuthal average avg.h5 cannot be written"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name words start <<<"$row"
  for existing in no yes; do
    rm -f ./*.h5 ./*.tiff ./*.ixa
    [ "$existing" = yes ] && printf 'users data\n' >"$name"
    output=$name
    [ -n "$words" ] && output=run.ixa
    status=0
    "${run[@]}" $words "$output" >out.txt 2>err.txt || status=$?
    [ "$status" = 25 ] || fail "$name (existing: $existing): status $status, not 25: $(cat err.txt)"
    expected="ERROR: $start: the NeXus/TIFF writers (orbiscat-formats.so) cannot be loaded: \
$near/orbiscat-formats.so: cannot open shared object file: No such file or \
directory; $installed/orbiscat-formats.so: cannot open shared object file: No such file or \
directory. Reinstall orbiscat, or write an Ixa file (.ixa)"
    head -1 err.txt | grep -qxF -- "$expected" || fail "$name: the message is not
$expected
but
$(cat err.txt)"
    grep -qxF "Status = 25 -- FileOpeningError" err.txt || fail "$name: no status line: $(cat err.txt)"
    if [ "$existing" = yes ]; then
      [ "$(cat "$name")" = "users data" ] || fail "$name was changed"
      left=$(ls | grep -vxF -e orbiscat -e out.txt -e err.txt -e "$name" || true)
    else
      left=$(ls | grep -vxF -e orbiscat -e out.txt -e err.txt || true)
    fi
    [ -z "$left" ] || fail "$name (existing: $existing): the refused run left $left"
  done
done

# The same copy writes Ixa files: it needs no HDF5 to run.
"${run[@]}" run.ixa >/dev/null || fail "the copy alone cannot write run.ixa"
head -c 4096 run.ixa | grep -qa "Dim_1" || fail "run.ixa holds no image header"
echo "refused NeXus/TIFF outputs alone, wrote run.ixa"
