#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks what a user gets: the program in bin, the
# man page in share/man/man1 naming the version the program prints, and the page rendering.
#   install_test.sh <cmake> <build folder>
set -euo pipefail
cmake_exe=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake_exe" --install "$build" --prefix "$prefix" >/dev/null
exe=$prefix/bin/orbiscat
page=$prefix/share/man/man1/orbiscat.1
[ -x "$exe" ] || { echo "missing $exe" >&2; exit 1; }
[ -f "$page" ] || { echo "missing $page" >&2; exit 1; }

version=$("$exe" --version)  # "orbiscat V4.73 2016-04-02"
name_release=${version% *}
date=${version##* }
grep -qxF ".TH ORBISCAT 1 $date \"$name_release\" \"User Commands\"" "$page" ||
  { echo "the title line of $page does not name $version" >&2; exit 1; }
grep -qxF "This page describes $version." "$page" ||
  { echo "$page does not name $version" >&2; exit 1; }
rendered=$(groff -man -Tutf8 "$page" 2>&1)
grep -qF "This page describes $version." <<<"$rendered" ||
  { echo "the rendered page does not name $version" >&2; exit 1; }
# The picture tool and its page, which names every option its --help lists.
tool=$prefix/bin/ixa2png
tool_page=$prefix/share/man/man1/ixa2png.1
[ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
[ -f "$tool_page" ] || { echo "missing $tool_page" >&2; exit 1; }
tool_rendered=$(groff -man -Tascii "$tool_page" 2>&1 | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g')
for option in $("$tool" --help | grep -oE '^ +(-[a-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+'); do
  grep -qF -- "$option" <<<"$tool_rendered" ||
    { echo "$tool_page does not describe $option" >&2; exit 1; }
done
# The detector layouts for -setup, found by the installed program by name.
layouts=$prefix/share/orbiscat
ls "$layouts"/*.setup >/dev/null 2>&1 || { echo "no layouts in $layouts" >&2; exit 1; }
"$exe" +layouts | grep -qF "Detector layouts in $layouts" ||
  { echo "+layouts does not list $layouts" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
(cd "$work" && "$exe" -setup 172um-487x619-1x1 -odim = 8 out.ixa >/dev/null) ||
  { echo "the installed program does not run a shipped layout by name" >&2; exit 1; }
# The NeXus/TIFF writers: the installed program finds its plug-in module beside it.
module=$(find "$prefix" -name orbiscat-formats.so)
[ -n "$module" ] || { echo "no orbiscat-formats.so in $prefix" >&2; exit 1; }
(cd "$work" && "$exe" -omod n -odim 8 8 out.h5 >/dev/null && [ -s out.h5 ]) ||
  { echo "the installed program does not write out.h5 with $module" >&2; exit 1; }
echo "installed: $exe, $page ($version), $tool, $tool_page, $layouts, $module"
