#!/usr/bin/env bash
# Picture quality and speed of Vantrel's Windows Media Video 9 (VC-1 Main profile) against
# FFmpeg's wmv2 run with its best-quality options, at the same bit rates, in the same run:
# PSNR and bit rate of each at 300 kb/s, 600 kb/s and 1.5 Mb/s, 720x576 at 25 fps, on a zoom and
# pan over a still picture and on testsrc2; B frames (1 to 3) against I and P pictures only at
# 600 kb/s; then encoding speed on one thread.
# Usage: bench/vc1-quality.sh [build folder, default "build"] [seconds, default 8] [picture]
# The still picture defaults to a textured one made by FFmpeg (a Mandelbrot set under noise);
# pass a photograph for a photographic source.
# VC1_RATES (default "300 600 1500") picks the bit rates; VC1_OPTIONS gives the first table's
# encodes named settings of vantrel_bench_vc1 (e.g. "dquant=2 strength=3 bframes=1").
set -euo pipefail
build=${1:-build}
duration=${2:-8}
picture=${3:-}
encoder="$build/bin/vantrel_bench_vc1"
if [ ! -x "$encoder" ]; then
  echo "Build first (cmake --build $build --target vantrel_bench_vc1): $encoder is missing" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=$((duration * 25))

if [ -n "$picture" ]; then
  still=(-loop 1 -i "$picture")
else
  still=(-f lavfi -i "mandelbrot=size=1440x1152:rate=1,noise=alls=12:allf=u,format=yuv420p")
fi
ffmpeg -v error -y "${still[@]}" -vf "zoompan=z='min(zoom+0.0015,1.5)':x='iw/2-(iw/zoom/2)+on':y='ih/2-(ih/zoom/2)':d=$frames:s=720x576:fps=25" \
  -frames:v "$frames" -pix_fmt yuv420p -f rawvideo "$work/zoompan.yuv"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25:duration=$duration" \
  -pix_fmt yuv420p -f rawvideo "$work/testsrc2.yuv"

raw=(-f rawvideo -pix_fmt yuv420p -s 720x576 -r 25)

# PSNR (average of Y, U, V as FFmpeg prints it) of a coded file against the raw source.
psnr() {
  ffmpeg -v info -i "$1" "${raw[@]}" -i "$2" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR y:\([0-9.]*\).* average:\([0-9.inf]*\).*/\1 \2/p' | tail -1
}

kbps() { awk -v b="$1" -v s="$duration" 'BEGIN { printf "%.0f", b * 8 / s / 1000 }'; }

printf "%-9s %6s | %-22s | %-22s | %s\n" source target "wmv9 kb/s  Y-PSNR avg" \
  "wmv2 kb/s  Y-PSNR avg" "Y gain"
for source in zoompan testsrc2; do
  for rate in ${VC1_RATES:-300 600 1500}; do
    # shellcheck disable=SC2086 # the settings are words
    "$encoder" "$work/$source.yuv" 720 576 25 "$rate" "$work/ours.rcv" 2 1 \
      ${VC1_OPTIONS:-} > /dev/null
    # The RCV reader ends with an I/O error at the end of the file; the frames are all read.
    ours_bytes=$(($(stat -c %s "$work/ours.rcv") - 36 - 8 * frames))
    read -r ours_y ours_avg < <(psnr "$work/ours.rcv" "$work/$source.yuv")
    ffmpeg -v error -y "${raw[@]}" -i "$work/$source.yuv" -c:v wmv2 -b:v "${rate}k" -g 250 \
      -mbd rd -trellis 1 -cmp 2 -subcmp 2 -threads 1 -f asf "$work/wmv2.wmv"
    wmv2_bytes=$(ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 \
      "$work/wmv2.wmv" | awk '{ s += $1 } END { print s }')
    read -r wmv2_y wmv2_avg < <(psnr "$work/wmv2.wmv" "$work/$source.yuv")
    printf "%-9s %6s | %9s %6.2f %6.2f | %9s %6.2f %6.2f | %+.2f dB\n" "$source" "${rate}k" \
      "$(kbps "$ours_bytes")" "$ours_y" "$ours_avg" "$(kbps "$wmv2_bytes")" "$wmv2_y" "$wmv2_avg" \
      "$(awk -v a="$ours_y" -v b="$wmv2_y" 'BEGIN { print a - b }')"
  done
done

echo
echo "B frames at 600 kb/s (at most this many per group; the encoder codes fewer where they do not pay)"
echo "against I and P pictures only (default complexity, 4 threads):"
printf "%-9s %8s | %9s %6s %6s\n" source "B frames" "kb/s" Y-PSNR avg
for source in zoompan testsrc2; do
  for b in 0 1 2 3; do
    "$encoder" "$work/$source.yuv" 720 576 25 600 "$work/b.rcv" 2 4 "bframes=$b" > /dev/null
    bytes=$(($(stat -c %s "$work/b.rcv") - 36 - 8 * frames))
    read -r y avg < <(psnr "$work/b.rcv" "$work/$source.yuv")
    printf "%-9s %8s | %9s %6.2f %6.2f\n" "$source" "$b" "$(kbps "$bytes")" "$y" "$avg"
  done
done

echo
echo "Speed, 720x576 at 600 kb/s on testsrc2, default complexity (wall time of the whole run):"
seconds() {
  local start
  start=$(date +%s.%N)
  "$@" > /dev/null
  echo "$(date +%s.%N) - $start" | bc
}
one=$(seconds "$encoder" "$work/testsrc2.yuv" 720 576 25 600 "$work/one.rcv" 2 1)
four=$(seconds "$encoder" "$work/testsrc2.yuv" 720 576 25 600 "$work/four.rcv" 2 4)
theirs=$(seconds ffmpeg -v error -y "${raw[@]}" -i "$work/testsrc2.yuv" -c:v wmv2 -b:v 600k \
  -threads 1 -f asf "$work/wmv2.wmv")
same=$(cmp -s "$work/one.rcv" "$work/four.rcv" && echo "the same stream" || echo "DIFFERENT streams")
awk -v f="$frames" -v a="$one" -v c="$four" -v b="$theirs" -v same="$same" 'BEGIN {
  printf "wmv9 (Vantrel), 1 thread   %6.1f fps\n", f / a
  printf "wmv9 (Vantrel), 4 threads  %6.1f fps (%s)\n", f / c, same
  printf "wmv2 (FFmpeg), 1 thread    %6.1f fps (default options)\n", f / b
}'
