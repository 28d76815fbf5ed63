#!/usr/bin/env bash
# What the codec options of Windows Media Video 9 buy, through the program itself: the same
# sources encoded by vantrel-encode at the same bit rates with the tuning values of each row
# below stored in a registry file of their own, PSNR and bit rate of each file as FFmpeg decodes
# it, the encoding speed (frames per second of the whole run), and the gain over the first row
# (the codec's defaults: Main profile, I and P pictures): in Y-PSNR at the same target rate, and
# in bit rate at the same Y-PSNR. For the second, the defaults are also encoded at 0.8, 0.9, 1.1
# and 1.25 times the target; the rate at which they would reach a row's Y-PSNR is interpolated
# in log rate between the two nearest of those points (a value marked "*" lies beyond them and
# is extrapolated), and the saving is how much less the row spends than that rate.
# Usage: bench/vc1-options.sh [build folder, default "build"] [seconds, default 8] [rates in kb/s,
#        default "600"] [picture]
# The sources are those of bench/vc1-quality.sh: a zoom and pan over a still picture (a
# Mandelbrot set under noise unless a picture is given) and testsrc2, 720x576 at 25 fps.
set -euo pipefail
build=${1:-build}
duration=${2:-8}
rates=${3:-600}
picture=${4:-}
encoder="$build/bin/vantrel-encode"
if [ ! -x "$encoder" ]; then
  echo "Build first (cmake --build $build --target vantrel-encode): $encoder is missing" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=$((duration * 25))

# Each row: a name, the tuning values it stores ("name=value", separated by ";"), and the name
# of the video codec as --list-codecs shows it.
wmv9="Windows Media Video 9"
rows=(
  "defaults||$wmv9"
  "Best visual setting|Compression Optimization Type=1|$wmv9"
  "1 B frame|NumBFrames=1|$wmv9"
  "2 B frames|NumBFrames=2|$wmv9"
  "dquant I & P|Dquant Option=2|$wmv9"
  "Best visual + 2 B|Compression Optimization Type=1;NumBFrames=2|$wmv9"
  "Advanced profile||$wmv9 Advanced Profile"
  "Advanced, best visual|Compression Optimization Type=1|$wmv9 Advanced Profile"
)

if [ -n "$picture" ]; then
  still=(-loop 1 -i "$picture")
else
  still=(-f lavfi -i "mandelbrot=size=1440x1152:rate=1,noise=alls=12:allf=u,format=yuv420p")
fi
ffmpeg -v error -y "${still[@]}" -vf "zoompan=z='min(zoom+0.0015,1.5)':x='iw/2-(iw/zoom/2)+on':y='ih/2-(ih/zoom/2)':d=$frames:s=720x576:fps=25" \
  -frames:v "$frames" -pix_fmt yuv420p -c:v rawvideo -f avi "$work/zoompan.avi"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25:duration=$duration" \
  -pix_fmt yuv420p -c:v rawvideo -f avi "$work/testsrc2.avi"

registry() {
  local file=$1 values=$2
  {
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Vodaror\\WMVideo]\n'
    local IFS=';'
    for pair in $values; do
      printf '"%s"=dword:%08x\n' "${pair%%=*}" "${pair#*=}"
    done
  } > "$file"
}

# Y and average PSNR of a coded file against its source, as FFmpeg prints them.
psnr() {
  ffmpeg -v info -i "$1" -i "$2" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR y:\([0-9.]*\).* average:\([0-9.inf]*\).*/\1 \2/p' | tail -1
}

video_kbps() {
  ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 "$1" |
    awk -v s="$duration" '{ b += $1 } END { printf "%.0f", b * 8 / s / 1000 }'
}

# The index of a video codec by its name in the codec list.
codec_index() {
  "$encoder" --list-codecs | awk -v name="$1" '
    /^Video codecs/ { video = 1; next }
    video && /^  [0-9]/ { line = $0; sub(/^ *[0-9]+  /, "", line); if (line == name) { print $1; exit } }'
}

# Encodes source $1 at $2 kb/s with the tuning values $3 and video codec $4 into $work/out.wmv;
# prints the file's video kb/s, Y-PSNR, average PSNR and the frames per second of the run.
encode() {
  local source=$1 rate=$2 values=$3 index=$4
  registry "$work/registry.reg" "$values"
  local start
  start=$(date +%s.%N)
  VANTREL_REGISTRY="$work/registry.reg" "$encoder" --no-audio --video-codec "$index" \
    --bitrate "$((rate * 1000))" \
    --secs-per-kf 10 "$work/$source.avi" "$work/out.wmv" > /dev/null 2> "$work/stderr" ||
    { echo "vantrel-encode failed ($values):" >&2; cat "$work/stderr" >&2; exit 1; }
  local fps y avg
  fps=$(echo "$frames / ($(date +%s.%N) - $start)" | bc -l)
  read -r y avg < <(psnr "$work/out.wmv" "$work/$source.avi")
  echo "$(video_kbps "$work/out.wmv") $y $avg $fps"
}

# The saving in % of a row of $1 kb/s at Y-PSNR $2 against the defaults' points "kb/s psnr"
# (one a line) in file $3.
saving() {
  sort -k2,2n "$3" | awk -v rate="$1" -v psnr="$2" '
    { r[n] = log($1); p[n] = $2; n++ }
    END {
      # The segment around psnr, or the end segment nearest it.
      i = 0
      while (i < n - 2 && p[i + 1] < psnr) i++
      mark = psnr < p[0] || psnr > p[n - 1] ? "*" : ""
      if (p[i + 1] == p[i]) { printf "n/a"; exit }
      equal = exp(r[i] + (psnr - p[i]) * (r[i + 1] - r[i]) / (p[i + 1] - p[i]))
      printf "%+.1f %%%s", 100 * (1 - rate / equal), mark
    }'
}

wmv9_index=$(codec_index "$wmv9")
printf "%-9s %6s | %-24s | %9s %7s %7s %6s | %-8s %s\n" source target row "kb/s" "Y-PSNR" "avg" \
  fps "Y gain" "kb/s saving at equal Y-PSNR"
for source in zoompan testsrc2; do
  for rate in $rates; do
    : > "$work/curve"
    defaults=""
    for factor in 0.8 0.9 1.0 1.1 1.25; do
      point=$(encode "$source" "$(printf '%.0f' "$(echo "$rate * $factor" | bc -l)")" "" \
        "$wmv9_index")
      [ "$factor" = 1.0 ] && defaults=$point
      echo "${point% * *}" >> "$work/curve"
    done
    base=""
    for row in "${rows[@]}"; do
      IFS='|' read -r name values codec <<< "$row"
      index=$(codec_index "$codec")
      if [ -z "$index" ]; then
        printf "%-9s %6s | %-24s | (no codec \"%s\" in this build)\n" "$source" "${rate}k" \
          "$name" "$codec"
        continue
      fi
      # The defaults' row is the curve's point at the target.
      if [ -z "$values" ] && [ "$index" = "$wmv9_index" ]; then
        result=$defaults
      else
        result=$(encode "$source" "$rate" "$values" "$index")
      fi
      read -r kbps y avg fps <<< "$result"
      base=${base:-$y}
      printf "%-9s %6s | %-24s | %9s %7.2f %7.2f %6.1f | %+5.2f dB %s\n" "$source" "${rate}k" \
        "$name" "$kbps" "$y" "$avg" "$fps" \
        "$(awk -v a="$y" -v b="$base" 'BEGIN { print a - b }')" \
        "$(saving "$kbps" "$y" "$work/curve")"
    done
  done
done
