#!/usr/bin/env bash
# Builds the Debian package, installs it as a user would (apt-get resolving
# its dependencies; only Depends, so they alone must make the programs work),
# checks what was installed and purges it again:
#   - tessarine-cli --version and its manual page;
#   - the desktop entry (desktop-file-validate) and the AppStream metadata
#     (appstreamcli validate);
#   - xdg-mime: a .kxa file (by name or by content) is an
#     application/x-tessarine-archive, and the desktop entry is its default;
#   - shell completion, as bash, zsh and fish load it;
#   - the desktop program starts on an X server (Xvfb) and draws its toolbar
#     icons (a share of coloured pixels in a picture of its window);
#   - purging leaves no file of it behind.
# It installs and removes a system package: root or sudo is needed, and an
# installed tessarine package (not this run's) is left alone: the run stops.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# The tools of the checks. The desktop, MIME and manual-page tools come first,
# so that their triggers process the package's files when it is installed.
scripts/deps.sh dpkg-dev desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl \
  man-db xvfb xauth imagemagick bash-completion zsh fish

installed() { dpkg-query -W -f='${Status}' tessarine 2>/dev/null | grep -q "install ok installed"; }
if installed; then
  echo "A tessarine package is installed already; this check installs and purges its own."
  echo "Remove it first (apt-get purge tessarine), then run this again."
  exit 1
fi

work=$(mktemp -d)
ours=0
cleanup() {
  if [ $ours = 1 ] && installed; then $sudo apt-get purge -y -qq tessarine >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

echo "-- building the package"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
cmake --preset package >/dev/null
cmake --build --preset package -j"$(nproc)" >/dev/null
rm -f build/package/tessarine_*.deb
(cd build/package && cpack -G DEB >/dev/null)
deb=$(ls build/package/tessarine_*.deb)
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
echo "$(basename "$deb"): Depends: $depends"
# Every part the programs need at run time, and nothing only the build needs.
for part in libqt6svg6 xdg-utils libqt6widgets6 libqt6gui6 libqt6core6 libssl3; do
  grep -Eq "(^|, )$part( |,|$)" <<<"$depends" || fail "Depends does not name $part"
done
for name in $(sed 's/([^)]*)//g; s/[,|]/ /g' <<<"$depends"); do
  case $name in
    *-dev | cmake | g++* | gcc* | make | pkg-config | ccache | qt6-base-dev*) fail "Depends names $name, which only the build needs" ;;
  esac
done

# apt's download sandbox must be able to read the file.
cp "$deb" "$work/"
chmod 755 "$work"
local_deb="$work/$(basename "$deb")"
export DEBIAN_FRONTEND=noninteractive
# Some images leave manual pages out; this one is checked, so it is let in.
keep_manual=(-o "DPkg::Options::=--path-include=/usr/share/man/man1/tessarine-cli.1*")
# Every file of /usr, /etc and /opt: what removing the package must give back.
snapshot() { find /usr /etc /opt -xdev 2>/dev/null | LC_ALL=C sort; }

echo "-- installing it with its dependencies"
dpkg-query -W -f='${Package}\n' | LC_ALL=C sort >"$work/packages.before"
ours=1
$sudo apt-get install -y -qq --no-install-recommends "${keep_manual[@]}" "$local_deb" >/dev/null
dpkg-query -W -f='${Package}\n' | LC_ALL=C sort >"$work/packages.after"
echo "installed with it: $(comm -13 "$work/packages.before" "$work/packages.after" | grep -vx tessarine | tr '\n' ' ')"
# Once more from a system that has its dependencies, so that what the purge
# must give back is known exactly.
$sudo apt-get purge -y -qq tessarine >/dev/null
snapshot >"$work/files.before"
$sudo apt-get install -y -qq --no-install-recommends "${keep_manual[@]}" "$local_deb" >/dev/null
dpkg -L tessarine | LC_ALL=C sort >"$work/package.files"

echo "-- checking what was installed"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION
mkdir -p "$HOME"
[ "$(tessarine-cli --version)" = "$version" ] || fail "tessarine-cli --version says $(tessarine-cli --version)"
manual=$(MANWIDTH=200 man -P cat tessarine-cli 2>/dev/null | tr -s ' \t' '  ') || true
grep -q "tessarine-cli - list, add, extract" <<<"$manual" || fail "man tessarine-cli does not show the manual page"
desktop-file-validate /usr/share/applications/tessarine.desktop || fail "desktop-file-validate"
metainfo=$(grep '/usr/share/metainfo/.*\.metainfo\.xml$' "$work/package.files") || fail "no AppStream metadata"
appstreamcli validate --no-net "$metainfo" >/dev/null || {
  appstreamcli validate --no-net "$metainfo"
  fail "appstreamcli validate"
}
for wanted in "<mediatype>application/x-tessarine-archive</mediatype>" "<screenshot type=\"default\">" \
  "<content_rating" "<summary>" "<description>"; do
  grep -q "$wanted" "$metainfo" || fail "the AppStream metadata lacks $wanted"
done

printf 'secret\n' >"$work/pw"
mkdir "$work/docs"
cp -r /usr/share/doc/tessarine/html/. "$work/docs/"
tessarine-cli add "$work/a.kxa" "$work/docs" --recurse --keep-paths --password-file "$work/pw" >/dev/null
cp "$work/a.kxa" "$work/no-extension"
for file in a.kxa no-extension; do
  type=$(xdg-mime query filetype "$work/$file")
  [ "$type" = application/x-tessarine-archive ] || fail "xdg-mime query filetype $file: $type"
done
default=$(xdg-mime query default application/x-tessarine-archive)
[ "$default" = tessarine.desktop ] || fail "xdg-mime query default application/x-tessarine-archive: '$default'"

bash tests/cli/completion_test.sh /usr/bin/tessarine-cli --installed || fail "shell completion"

# The desktop program on an X server of its own; --screenshot writes
# pictures of its window and ends.
timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
  tessarine --screenshot "$work/shots" "$work/a.kxa" >"$work/gui.log" 2>&1 || {
  cat "$work/gui.log"
  fail "the desktop program did not run under Xvfb"
}
[ -s "$work/shots/main-window.png" ] || fail "no picture of the main window"
# The band below the window's top edge holds the menu bar (black on grey) and
# the toolbar: its coloured pixels are the icons. Blank icons give none.
coloured=$(convert "$work/shots/main-window.png" -crop 100%x12%+0+0 +repage -colorspace HCL -channel G -separate \
  +channel -threshold 20% -format '%[fx:mean]' info:)
awk -v share="$coloured" 'BEGIN { exit !(share > 0.01) }' || fail "toolbar icons not drawn (coloured share $coloured)"
echo "toolbar: coloured share $coloured"

echo "-- purging it"
$sudo apt-get purge -y -qq tessarine >/dev/null
ours=0
snapshot >"$work/files.after"
while IFS= read -r path; do
  [ -d "$path" ] && continue
  [ -e "$path" ] && fail "$path is left after the purge"
done <"$work/package.files"
if ! diff "$work/files.before" "$work/files.after" >"$work/files.diff"; then
  cat "$work/files.diff"
  fail "the purge did not give back the files as they were before the install"
fi
echo "The package installs, works and goes without a trace."
