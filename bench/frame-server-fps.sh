#!/usr/bin/env bash
# Frames per second of scripts served by the frame server, against FFmpeg's command line doing the
# same work on the same file, in the same run: a decode-resize-convert script (bicubic scale and
# conversion to BGRA), and a decode-Levels-Overlay script (a luma curve with chroma scaling, then a
# half-transparent box blended in). Usage: bench/frame-server-fps.sh [build folder, default "build"]
# [seconds, default 20]
set -euo pipefail
build=${1:-build}
duration=${2:-20}
reader="$build/bin/vantrel_bench_frame_server"
if [ ! -x "$reader" ]; then
  echo "Build first (make build): $reader is missing" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=$duration" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$work/input.mp4"
cat > "$work/bench.avs" <<'AVS'
FFVideoSource("input.mp4")
BicubicResize(640, 360)
ConvertToRGB32()
AVS
cat > "$work/layers.avs" <<'AVS'
FFVideoSource("input.mp4")
Levels(16, 1.2, 235, 0, 255, coring=false)
Overlay(last, BlankClip(last, width=320, height=180, color=$FF8000), x=64, y=64, opacity=0.5)
AVS

now() { date +%s.%N; }
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 "$work/input.mp4")

# FFmpeg's CLI on the input with the given filter options, with 1 thread and with its own choice.
ffmpeg_fps() {
  for threads in 1 0; do
    start=$(now)
    ffmpeg -v error -threads "$threads" -i "$work/input.mp4" "$@" -f null -
    end=$(now)
    label=$([ "$threads" = 1 ] && echo "1 thread" || echo "auto threads")
    awk -v f="$frames" -v s="$start" -v e="$end" -v l="$label" \
      'BEGIN { printf "ffmpeg (%s): %d frames in %.3f s: %.1f fps\n", l, f, e - s, f / (e - s) }'
  done
}

echo "Input: 1280x720 H.264, $frames frames; output 640x360 BGRA"
printf 'frame server: '
"$reader" "$work/bench.avs"
ffmpeg_fps -vf "scale=640:360:flags=bicubic,format=bgra"

# The same curve as Levels without coring: luma through the gamma, chroma scaled by 255/219; then
# the box blended at half strength.
levels="lutyuv=y='pow(clip((val-16)/219,0,1),1/1.2)*255':u='(val-128)*255/219+128':v='(val-128)*255/219+128'"
box="color=c=0xFF8000:s=320x180:r=25,format=yuva420p,colorchannelmixer=aa=0.5"
echo "Levels and Overlay on the 1280x720 input, served as YV12"
printf 'frame server: '
"$reader" "$work/layers.avs"
ffmpeg_fps -filter_complex "[0:v]$levels[a];$box[b];[a][b]overlay=64:64:shortest=1,format=yuv420p"
