#!/usr/bin/env bash
# Lays out the packages of a native build: a Debian package, checked with lintian, and the
# AppDir an AppImage would pack. Prints the path of each, then, on its last line, whether the
# agent is in them.
#   packaging/make-packages.sh <build dir> [<output dir>]    (default <build dir>/packages)
# The agent executable is the one QUILLMAR_AGENT_BINARY names, in the environment or in the
# build's CMake cache; without one the packages hold the application alone.
set -euo pipefail
top=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
[ $# -ge 1 ] || { sed -n '2,8p' "$0" >&2; exit 2; }
build=$(readlink -f "$1")
out=$(readlink -m "${2:-$build/packages}")
[ -f "$build/CMakeCache.txt" ] || { echo "no configured build in $build" >&2; exit 1; }

log() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

name=quillmar-desktop
version=$(cache CMAKE_PROJECT_VERSION)
maintainer=$(cache QUILLMAR_PACKAGE_MAINTAINER)
arch=$(dpkg --print-architecture)
# Dates inside the packages are the commit's, so that the same tree gives the same packages.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)}

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# An installation of the build under /usr, stripped as a Debian packager strips it: the agent,
# which is not built here, too.
install_into() { # root
  DESTDIR=$1 cmake --install "$build" --prefix /usr --strip >/dev/null
  local f
  for f in "$1"/usr/bin/*; do
    if readelf -h "$f" >/dev/null 2>&1; then
      strip --strip-unneeded --remove-section=.comment --remove-section=.note "$f"
    fi
  done
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod 0644 {} +
  chmod 0755 "$1"/usr/bin/*
}

# --- The Debian package ---
log "laying out the Debian package"
# Staged where dpkg-shlibdeps expects a package's files: debian/<package> beside debian/control.
mkdir -p "$work/deb/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$work/deb/debian/control"
root=$work/deb/debian/$name
install_into "$root"
desktop-file-validate "$root/usr/share/applications/Quillmar.desktop"
gzip -9n "$root/usr/share/man/man1/$name.1"
doc=$root/usr/share/doc/$name
mkdir -p "$doc"
sed "s/@YEAR@/$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y)/" "$top/packaging/debian/copyright" >"$doc/copyright"
chmod 0644 "$doc/copyright"
{
  printf '%s (%s) stable; urgency=medium\n\n  * Release %s.\n\n' "$name" "$version" "$version"
  printf ' -- %s  %s\n' "$maintainer" "$(date -R -u -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

# The libraries the executables need, as Debian names them (the DEBIAN folder marks the root).
mkdir -p "$root/DEBIAN"
depends=$(cd "$work/deb" && dpkg-shlibdeps -O "debian/$name"/usr/bin/* | sed -n 's/^shlibs:Depends=//p')

(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
cat >"$root/DEBIAN/control" <<EOF
Package: $name
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Recommends: libayatana-appindicator3-1 | libappindicator3-1
Section: net
Priority: optional
Homepage: https://quillmar.app
Description: Your local AI, on every device
 Quillmar desktop is the Linux desktop companion of the local Quillmar agent:
 one window that shows the agent's web interface, a tray icon with the agent's
 state, and the native services the page needs (starting and replacing the
 agent, dialogs, notifications and start at login).
EOF
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
deb=$out/${name}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null

log "checking the Debian package with lintian"
# Errors fail the package; the warnings that remain are printed (README says why each stays).
lintian --allow-root --fail-on error --tag-display-limit 0 "$deb" >&2

# --- The AppDir the AppImage would pack ---
log "laying out the AppDir"
appdir=$out/Quillmar.AppDir
install_into "$appdir"
cat >"$appdir/AppRun" <<'EOF'
#!/bin/sh
# The AppImage runtime sets APPDIR to the mounted image; started from the folder, it is this one.
here=$(dirname "$(readlink -f "$0")")
export APPDIR="${APPDIR:-$here}"
exec "$APPDIR/usr/bin/quillmar-desktop" "$@"
EOF
chmod 0755 "$appdir/AppRun"
cp "$appdir/usr/share/applications/Quillmar.desktop" "$appdir/Quillmar.desktop"
cp "$appdir/usr/share/icons/hicolor/256x256/apps/$name.png" "$appdir/$name.png"
ln -s "$name.png" "$appdir/.DirIcon"

echo "$deb"
echo "$appdir"
if [ -e "$appdir/usr/bin/quillmar" ]; then
  echo "with the agent: $(readlink -f "${QUILLMAR_AGENT_BINARY:-$(cache QUILLMAR_AGENT_BINARY)}") as usr/bin/quillmar"
else
  echo "built without the agent: name its executable with QUILLMAR_AGENT_BINARY (environment or CMake cache) to bundle it"
fi
