#!/usr/bin/env bash
# Installs the desktop entry that makes this build the handler of horvant: links
# (x-scheme-handler/horvant) for the current user, with the app's icons.
#   scripts/install-desktop-entry.sh [path/to/horvant]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
binary="$(realpath "${1:-$repo/build/horvant}")"
id="app.horvant.desktop"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
# The desktop id is the application id, as the package's entry and the metainfo name it.
entry="$apps/$id.desktop"
# Earlier versions wrote the entry without the .desktop suffix (under another id).
earlier="$apps/$id"

# One Exec argument by the Desktop Entry rules: quoted, with \ " ` $ escaped
# inside the quotes and % doubled; then escaped once more as a key-file string.
exec_argument() {
  local arg=$1
  arg=${arg//\\/\\\\}
  arg=${arg//\"/\\\"}
  arg=${arg//\`/\\\`}
  arg=${arg//\$/\\\$}
  arg=${arg//%/%%}
  arg="\"$arg\""
  arg=${arg//\\/\\\\}
  printf '%s' "$arg"
}

case "$binary" in
  *$'\n'* | *$'\t'* | *$'\r'*) echo "install-desktop-entry: cannot name $binary in a desktop entry" >&2; exit 1 ;;
esac

mkdir -p "$apps"
for size in 32x32 48x48 64x64 128x128; do
  if [ -f "$repo/data/icons/$size.png" ]; then
    mkdir -p "$data/icons/hicolor/$size/apps"
    cp "$repo/data/icons/$size.png" "$data/icons/hicolor/$size/apps/$id.png"
  fi
done

# Written beside the entry and renamed over it, so no desktop reads half a file.
tmpdir="$(mktemp -d "$apps/.$id.XXXXXX")"
trap 'rm -rf "$tmpdir"' EXIT
tmp="$tmpdir/$id.desktop"
cat >"$tmp" <<ENTRY
[Desktop Entry]
Type=Application
Name=Horvant
GenericName=Stempeluhr
Comment=Arbeitszeit in der Statusleiste ein- und ausstempeln, auch ohne Verbindung
Keywords=Stempeluhr;Zeiterfassung;Arbeitszeit;Einstempeln;Ausstempeln;Pause;
Exec=$(exec_argument "$binary") %u
Icon=$id
Terminal=false
Categories=Office;
MimeType=x-scheme-handler/horvant;
StartupNotify=false
ENTRY
chmod 0644 "$tmp"

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$tmp"
fi
mv -f "$tmp" "$entry"

# Only an entry of ours goes: a plain file that names this icon and the horvant: links.
if [ -f "$earlier" ] && [ ! -L "$earlier" ] && grep -qx "Icon=$id" "$earlier" &&
  grep -qx 'MimeType=x-scheme-handler/horvant;' "$earlier"; then
  rm -f "$earlier"
fi

if command -v update-desktop-database >/dev/null; then
  update-desktop-database "$apps" || true
fi
if command -v xdg-mime >/dev/null; then
  xdg-mime default "$id.desktop" x-scheme-handler/horvant
fi
echo "$entry"
