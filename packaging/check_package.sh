#!/usr/bin/env bash
# Builds the Debian package of a build tree into a scratch folder and checks
# it: its name, its control fields (dpkg-deb -f) and its file list
# (dpkg-deb -c): every file the product installs is there, nothing else is,
# owned by root, with the programs executable and the manual pages gzipped.
#
#   check_package.sh BUILD_DIR VERSION
#
# Run by CTest (label "package"); needs cpack, dpkg-deb, dpkg-shlibdeps,
# desktop-file-validate and appstreamcli.
set -euo pipefail
build=$1
version=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/rts_package_XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  exit 1
}
arch=$(dpkg --print-architecture)
deb="$scratch/rts_${version}_${arch}.deb"
[ -f "$deb" ] || {
  echo "FAIL: no $deb; made: $(cd "$scratch" && ls ./*.deb 2>/dev/null)" >&2
  exit 1
}

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = rts ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = misc ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ "$(field Description)" == "trade file preparation for the settlement system (RTS)"* ]] ||
  fail "Description: $(field Description | head -1)"
depends=$(field Depends)
# From dpkg-shlibdeps (the libraries linked), and what Qt loads at run time:
# the platform plugins, the Russian translations, the SVG plugins.
for lib in libc6 libstdc++6 libsqlite3-0 libqt6core6 libqt6widgets6 qt6-qpa-plugins qt6-translations-l10n \
  libqt6svg6; do
  [[ ", $depends," == *", $lib"[\ ,]* ]] || fail "Depends lacks $lib: $depends"
done
head -1 "$(dirname "$0")/changelog" | grep -qF "rts ($version)" || fail "packaging/changelog does not begin with version $version"

# The file list: path, owner, mode.
dpkg-deb -c "$deb" | awk '{ print $6, $2, $1 }' | sed 's|^\./|/|' | sort >"$scratch/list"
required=(
  /usr/bin/rts /usr/bin/rtsbatch
  /usr/share/applications/rts.desktop
  /usr/share/icons/hicolor/scalable/apps/rts.svg
  /usr/share/icons/hicolor/48x48/apps/rts.png
  /usr/share/icons/hicolor/256x256/apps/rts.png
  /usr/share/man/man1/rts.1.gz /usr/share/man/man1/rtsbatch.1.gz
  /usr/share/doc/rts/copyright /usr/share/doc/rts/changelog.gz /usr/share/doc/rts/guide.md
)
grep -q "^/usr/share/metainfo/[^/ ]*\.metainfo\.xml " "$scratch/list" || fail "missing /usr/share/metainfo/*.metainfo.xml"
for f in "${required[@]}"; do
  grep -q "^$f " "$scratch/list" || fail "missing $f"
done
while read -r path owner mode; do
  [ "$owner" = root/root ] || fail "$path owned by $owner"
  case "$path" in
    */) [ "$mode" = drwxr-xr-x ] || fail "$path mode $mode" ;;
    /usr/bin/rts | /usr/bin/rtsbatch) [ "$mode" = -rwxr-xr-x ] || fail "$path mode $mode" ;;
    /usr/share/applications/rts.desktop | /usr/share/icons/hicolor/*/apps/rts.* | \
      /usr/share/man/man1/rts.1.gz | /usr/share/man/man1/rtsbatch.1.gz | \
      /usr/share/doc/rts/copyright | /usr/share/doc/rts/changelog.gz | /usr/share/doc/rts/guide.md | \
      /usr/share/doc/rts/*.png | /usr/share/metainfo/*.metainfo.xml)
      [ "$mode" = -rw-r--r-- ] || fail "$path mode $mode" ;;
    *) fail "unexpected file $path" ;;
  esac
done <"$scratch/list"

# Inside: the manual pages are gzip, the desktop entry starts the program.
mkdir "$scratch/root"
dpkg-deb -x "$deb" "$scratch/root"
for page in rts rtsbatch; do
  gzip -t "$scratch/root/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is not gzip"
done
desktop-file-validate "$scratch/root/usr/share/applications/rts.desktop" || fail "desktop entry not valid"
grep -qx "Exec=rts" "$scratch/root/usr/share/applications/rts.desktop" || fail "desktop entry: Exec"
grep -qx "Categories=Office;Finance;" "$scratch/root/usr/share/applications/rts.desktop" || fail "desktop entry: Categories"
for metainfo in "$scratch"/root/usr/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.log" 2>&1 ||
    fail "metainfo not valid: $(cat "$scratch/appstream.log")"
  grep -q "<launchable type=\"desktop-id\">rts.desktop</launchable>" "$metainfo" || fail "metainfo: launchable"
done
"$scratch/root/usr/bin/rtsbatch" --version | grep -qx "rtsbatch $version" || fail "rtsbatch --version"

if [ "$failures" -ne 0 ]; then
  echo "$failures problems in $(basename "$deb")" >&2
  exit 1
fi
echo "$(basename "$deb"): $(awk '$1 !~ /\/$/' "$scratch/list" | wc -l) files; control fields and file list as expected"
