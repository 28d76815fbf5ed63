#!/usr/bin/env bash
# Scripts against FFmpeg's own command line doing the same decode, filters and conversion, in one
# run: each chain is timed in alternating pairs (ours, then FFmpeg's with -threads 4 and with
# automatic threads), and the medians' ratios are printed. Also whole encodes, from a script and
# from an AVI, in one and two passes, against FFmpeg's encode with the same codecs and bit rates.
# Last, every chain again on one core: both programs pinned to the first core this run may use,
# FFmpeg with one decoder and one filter thread, the frame server with one frame thread.
# Usage: bench/script-chains.sh [build folder, default "build"] [pairs, default 7] [seconds, 20]
set -euo pipefail
build=$(realpath "${1:-build}")
pairs=${2:-7}
duration=${3:-20}
reader="$build/bin/vantrel_bench_frame_server"
encoder="$build/bin/vantrel-encode"
for program in "$reader" "$encoder" "$build/bin/libvantrel_avisynth.so"; do
  [ -e "$program" ] || { echo "Build first (make build): $program is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=$duration" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p h264.mp4
ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25:duration=$duration" \
  -c:v rawvideo -pix_fmt bgr24 rgb24.avi
ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25:duration=$duration" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$duration" \
  -c:v mpeg4 -q:v 3 -c:a pcm_s16le mpeg4.avi
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$((duration / 2))" \
  -c:v rawvideo -pix_fmt bgr24 rgb1080.avi

# WMV 8 and 128 kb/s WMA 2 at 44.1 kHz stereo, as FFmpeg's wmv2 and wmav2 below.
wmv8=$("$encoder" --list-codecs | awk '/^Video codecs/ { v = 1 } v && /Windows Media Video 8/ { print $1; exit }')
wma128=$("$encoder" --list-codecs | awk '/128 kbps, 44 kHz, stereo CBR/ { print $1; exit }')
ours_codecs=(--video-codec "$wmv8" --audio-format "$wma128")

now() { date +%s.%N; }
# Seconds a command takes.
timed() {
  local start end
  start=$(now)
  if ! "$@" > /dev/null 2> last-error.txt; then
    echo "failed: $* ($(head -c 200 last-error.txt))" >&2
    echo nan
    return
  fi
  end=$(now)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A chain: its name, the script's lines, FFmpeg's input and its filter graph. With one_core set,
# both run on that core alone: FFmpeg with -threads 1 (its decoder) and one filter thread, ours
# with one frame thread.
one_core=
chain() {
  local name=$1 script=$2 input=$3 graph=$4
  printf '%s\n' "$script" > chain.avs
  local ours=() four=() auto=()
  for ((i = 0; i < pairs; ++i)); do
    if [ -n "$one_core" ]; then
      ours+=("$(timed env VANTREL_FRAME_THREADS=1 taskset -c "$one_core" "$reader" chain.avs)")
      four+=("$(timed taskset -c "$one_core" ffmpeg -v error -threads 1 -filter_threads 1 \
        -i "$input" -vf "$graph" -f null -)")
      auto+=("$(timed taskset -c "$one_core" ffmpeg -v error -i "$input" -vf "$graph" -f null -)")
      continue
    fi
    ours+=("$(timed "$reader" chain.avs)")
    four+=("$(timed ffmpeg -v error -threads 4 -i "$input" -vf "$graph" -f null -)")
    auto+=("$(timed ffmpeg -v error -i "$input" -vf "$graph" -f null -)")
  done
  report "$name" "${ours[*]}" "${four[*]}" "${auto[*]}"
}

report() {
  local o f a
  o=$(tr ' ' '\n' <<< "$2" | median)
  f=$(tr ' ' '\n' <<< "$3" | median)
  a=$(tr ' ' '\n' <<< "$4" | median)
  awk -v n="$1" -v o="$o" -v f="$f" -v a="$a" \
    'BEGIN { printf "%-58s %7.3f s %7.3f s %7.3f s   %5.2f   %5.2f\n", n, o, f, a, o / f, o / a }'
}

# A whole encode: ours of the input, FFmpeg's of its own input with the same filters and codecs.
encode() {
  local name=$1 input=$2 passes=$3 ffinput=$4 graph=$5 rate=$6
  local ours=() four=() auto=() multipass=()
  if [ "$passes" = 2 ]; then
    multipass=(--vbr unconstrained -m)
  fi
  for ((i = 0; i < pairs; ++i)); do
    ours+=("$(timed "$encoder" "${ours_codecs[@]}" --bitrate "$rate" "${multipass[@]}" "$input" \
      ours.wmv)")
    for threads in 4 0; do
      local t
      if [ "$passes" = 2 ]; then
        t=$(timed sh -c "ffmpeg -v error -y -threads $threads -i '$ffinput' -vf '$graph' -c:v wmv2 \
              -b:v $rate -pass 1 -passlogfile pass -an -f null - && ffmpeg -v error -y \
              -threads $threads -i '$ffinput' -vf '$graph' -c:v wmv2 -b:v $rate -pass 2 \
              -passlogfile pass -c:a wmav2 -b:a 128k ff.wmv")
      else
        t=$(timed ffmpeg -v error -y -threads "$threads" -i "$ffinput" -vf "$graph" -c:v wmv2 \
              -b:v "$rate" -c:a wmav2 -b:a 128k ff.wmv)
      fi
      if [ "$threads" = 4 ]; then four+=("$t"); else auto+=("$t"); fi
    done
  done
  report "$name" "${ours[*]}" "${four[*]}" "${auto[*]}"
}

printf '%-58s %9s %9s %9s   %5s   %5s\n' "chain ($pairs pairs, medians)" ours ffmpeg-4 ffmpeg "/-4" "/auto"
chains() {
  chain "FFVideoSource 720p H.264 + BicubicResize(640,360)" \
    $'FFVideoSource("h264.mp4")\nBicubicResize(640, 360)' h264.mp4 \
    "scale=640:360:flags=bicubic,format=yuv420p"
  chain "FFVideoSource 720p H.264 + ConvertToRGB32" \
    $'FFVideoSource("h264.mp4")\nConvertToRGB32()' h264.mp4 "format=bgra"
  chain "FFVideoSource 720p + LanczosResize(960,540) + RGB32" \
    $'FFVideoSource("h264.mp4")\nLanczosResize(960, 540)\nConvertToRGB32()' h264.mp4 \
    "scale=960:540:flags=lanczos,format=bgra"
  chain "AVISource RGB24 720x576 + BilinearResize(640,480) + YV12" \
    $'AVISource("rgb24.avi")\nBilinearResize(640, 480)\nConvertToYV12()' rgb24.avi \
    "scale=640:480:flags=bilinear,format=yuv420p"
  chain "AVISource MPEG-4 + LanczosResize(640,480) + RGB32" \
    $'AVISource("mpeg4.avi")\nLanczosResize(640, 480)\nConvertToRGB32()' mpeg4.avi \
    "scale=640:480:flags=lanczos,format=bgra"
  chain "FFVideoSource 720p + Levels + ConvertToYUY2" \
    $'FFVideoSource("h264.mp4")\nLevels(16, 1.0, 235, 0, 255)\nConvertToYUY2()' h264.mp4 \
    "lutyuv=y='clip((val-16)*255/219,0,255)',format=yuyv422"
  chain "FFVideoSource 720p + Overlay of itself at half size" \
    $'c = FFVideoSource("h264.mp4")\nOverlay(c, c.BilinearResize(640, 360), x=320, y=180)' h264.mp4 \
    "split[a][b];[b]scale=640:360:flags=bilinear[s];[a][s]overlay=320:180,format=yuv420p"
}
chains

printf '%s\n' 'AVISource("mpeg4.avi")' 'LanczosResize(640, 480)' 'ConvertToRGB32()' > encode.avs
encode "encode: script MPEG-4 + Lanczos + RGB32 to WMV 8, 1 pass" encode.avs 1 mpeg4.avi \
  "scale=640:480:flags=lanczos,format=bgra" 600000
encode "encode: script as above, 2 passes" encode.avs 2 mpeg4.avi \
  "scale=640:480:flags=lanczos,format=bgra" 600000
encode "encode: AVI RGB24 720x576 to WMV 8, 1 pass" rgb24.avi 1 rgb24.avi "null" 600000
encode "encode: AVI RGB24 1080p to WMV 8, 2 passes" rgb1080.avi 2 rgb1080.avi "null" 4000000

one_core=$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')
printf '\n%-58s %9s %9s %9s   %5s   %5s\n' "one core ($one_core), $pairs pairs, medians" ours \
  ffmpeg-1 ffmpeg "/-1" "/auto"
chains
