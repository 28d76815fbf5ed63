#!/usr/bin/env bash
# Throughput and peak memory of a whole encode (an uncompressed AVI to WMV 8 and WMA 2, constant
# bit rate) with vantrel-encode, against FFmpeg's command line encoding the same file with the same
# codecs and bit rates, in the same run.
# Usage: bench/encode-throughput.sh [build folder, default "build"] [seconds, default 60]
set -euo pipefail
build=${1:-build}
duration=${2:-60}
encoder="$build/bin/vantrel-encode"
if [ ! -x "$encoder" ]; then
  echo "Build first (make build): $encoder is missing" >&2
  exit 1
fi
if [ ! -x /usr/bin/time ]; then
  echo "/usr/bin/time is missing: ./scripts/install-deps installs it" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x480:rate=25:duration=$duration" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$duration" \
  -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -ac 2 "$work/input.avi"
frames=$((duration * 25))
echo "Input: 640x480 RGB24 and 44.1 kHz stereo PCM, $frames frames; output 600 kb/s WMV 8, 128 kb/s WMA 2"

# Runs a command, prints its wall time, frames per second and peak resident memory.
measure() {
  local label=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2> "$work/stderr" ||
    { cat "$work/stderr" >&2; exit 1; }
  read -r seconds kib < "$work/time"
  awk -v l="$label" -v f="$frames" -v s="$seconds" -v k="$kib" \
    'BEGIN { printf "%-24s %7.2f s  %7.1f fps  %7.1f MiB peak\n", l, s, f / s, k / 1024 }'
}

# WMV 8, as FFmpeg's wmv2 below (Windows Media Video 9, the window's default, has no FFmpeg twin).
wmv8=$("$encoder" --list-codecs | awk '/^Video codecs/ { v = 1 } v && /Windows Media Video 8/ { print $1; exit }')
measure "vantrel-encode" "$encoder" --video-codec "$wmv8" --audio-format 9 --bitrate 600000 \
  "$work/input.avi" "$work/vantrel.wmv"
measure "ffmpeg" ffmpeg -v error -y -i "$work/input.avi" -c:v wmv2 -b:v 600k -g 125 \
  -c:a wmav2 -b:a 128k "$work/ffmpeg.wmv"
ls -l "$work"/*.wmv | awk '{ printf "%s: %d bytes\n", $NF, $5 }' | sed "s|$work/||"
