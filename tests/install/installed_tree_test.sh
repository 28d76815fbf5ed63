#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses the installed tree: the programs, the frame
# server module found from the prefix, the icons, a desktop entry the desktop accepts, the manual.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null

for program in vantrel vantrel-encode; do
  [ -x "$prefix/bin/$program" ] || { echo "missing: bin/$program"; exit 1; }
done
[ -f "$prefix/lib/vantrel/libvantrel_avisynth.so" ] || { echo "missing: the frame server module"; exit 1; }
version=$("$prefix/bin/vantrel-encode" --version)
[ "$version" = "vantrel-encode 1.02 Beta" ] || { echo "--version printed: $version"; exit 1; }

for size in 16 22 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/vantrel.png"
  [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
    { echo "not a PNG: $icon"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/vantrel.desktop"
grep -q 'glob pattern="\*.avs"' "$prefix/share/mime/packages/vantrel.xml"
[ -s "$prefix/share/man/man1/vantrel-encode.1" ] || { echo "missing: the manual page"; exit 1; }

# The installed program serves scripts through the module under the prefix: moved away from the
# build, nothing of the build is needed.
moved=$(mktemp -d)
trap 'rm -rf "$prefix" "$work" "$moved"' EXIT
cp -a "$prefix/." "$moved/"
printf 'BlankClip(length=10, width=64, height=48, fps=25)\n' > "$work/clip.avs"
"$moved/bin/vantrel-encode" --no-audio "$work/clip.avs" "$work/clip.wmv" > /dev/null
[ -s "$work/clip.wmv" ] || { echo "the installed program wrote no file"; exit 1; }
echo "installed tree works"
