#!/usr/bin/env bash
# How close two-pass encodes of the VC-1 encoder come to their target, with B frames and
# quantisers by macroblock: each source is coded once by the first pass of every row below, then
# by second passes at each rate, unconstrained, with a peak (VC1_PEAK times the rate over a
# window of VC1_PEAK_MS) and as CBR in two passes (the rate held by a leaky bucket of 3 s).
# Prints the achieved rate against the target and, for the constrained encodes, the fullest
# window of the peak window's length against the peak, for CBR the fullest the bucket gets
# (starting half full) against its size, marked OVER where either is exceeded by a bit; FFmpeg's
# wmv2 in two passes (-maxrate and -bufsize for the peak and for CBR) gives the same figures in
# the same run.
# Usage: bench/vc1-rate.sh [build folder, default "build"] [seconds, default 20]
# VC1_RATES (default "300 600 1500"), VC1_ROWS (row numbers, default all), VC1_JOBS (encodes
# run at once, default 3), VC1_PEAK (default 1.5), VC1_PEAK_MS (default 3000).
# The sources are those of bench/vc1-quality.sh: a zoom and pan over a Mandelbrot set under
# noise and testsrc2, 720x576 at 25 fps.
set -euo pipefail
build=${1:-build}
duration=${2:-20}
encoder="$build/bin/vantrel_bench_vc1"
if [ ! -x "$encoder" ]; then
  echo "Build first (cmake --build $build --target vantrel_bench_vc1): $encoder is missing" >&2
  exit 1
fi
rates=${VC1_RATES:-300 600 1500}
jobs=${VC1_JOBS:-3}
peak=${VC1_PEAK:-1.5}
peakms=${VC1_PEAK_MS:-3000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=$((duration * 25))

# Each row: a name and the named settings of vantrel_bench_vc1. "Best visual" stands for the
# rate-relevant part of "Best visual setting": dquant on I and P pictures, one B frame, the
# complexity of the best searches.
rows=(
  "I, P|"
  "1 B|bframes=1"
  "3 B|bframes=3"
  "7 B|bframes=7"
  "dquant 2|dquant=2"
  "dquant 2, 3 B|dquant=2 bframes=3"
  "Best visual|dquant=2 bframes=1 complexity=4"
)
selected=${VC1_ROWS:-$(seq -s ' ' 1 ${#rows[@]})}

ffmpeg -v error -y -f lavfi -i "mandelbrot=size=1440x1152:rate=1,noise=alls=12:allf=u,format=yuv420p" \
  -vf "zoompan=z='min(zoom+0.0015,1.5)':x='iw/2-(iw/zoom/2)+on':y='ih/2-(ih/zoom/2)':d=$frames:s=720x576:fps=25" \
  -frames:v "$frames" -pix_fmt yuv420p -f rawvideo "$work/zoompan.yuv"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25:duration=$duration" \
  -pix_fmt yuv420p -f rawvideo "$work/testsrc2.yuv"

# The leaky bucket of CBR in two passes, in milliseconds of the rate.
cbrms=3000

# The mode's name in the table: 0 unconstrained, 1 under the peak, 2 CBR in two passes.
mode_name() {
  case $1 in
    0) echo unconstr. ;;
    1) echo "peak $2k" ;;
    2) echo "CBR 2-pass" ;;
  esac
}

# One result line from a list of picture sizes in bytes (the third word of each line).
report() {
  local source=$1 name=$2 rate=$3 constrained=$4 peakk=$5 sizes=$6
  awk -v src="$source" -v row="$name" -v rate="$rate" -v con="$constrained" \
    -v peak="$peakk" -v n=$((peakms * 25 / 1000)) -v frames="$frames" -v cbrms="$cbrms" '
    { bits[NR] = $3 * 8; total += bits[NR] }
    END {
      worst = 0; sum = 0
      for (i = 1; i <= NR; ++i) {
        sum += bits[i]
        if (i > n) sum -= bits[i - n]
        if (sum > worst) worst = sum
      }
      kbps = total / (frames / 25) / 1000
      size = rate * 1000 * cbrms / 1000; fill = size / 2; fullest = 0
      for (i = 1; i <= NR; ++i) {
        fill += bits[i]
        if (fill > fullest) fullest = fill
        fill = fill > rate * 1000 / 25 ? fill - rate * 1000 / 25 : 0
      }
      # Any bit over the peak or the bucket is told, whatever the rounding shows.
      if (con == 2)
        printf "%-9s %-14s %5sk %-12s %7.0f %+6.1f%% %7s %6.1f%%%s\n", src, row, rate,
          "CBR 2-pass", kbps, (kbps / rate - 1) * 100, "bucket", fullest / size * 100,
          (fullest > size ? " OVER" : "")
      else if (con)
        printf "%-9s %-14s %5sk %-12s %7.0f %+6.1f%% %7.0f %6.1f%%%s\n", src, row, rate,
          "peak " peak "k", kbps, (kbps / rate - 1) * 100, worst / (n / 25) / 1000,
          worst / (n / 25) / 1000 / peak * 100, (worst > peak * 1000 * n / 25 ? " OVER" : "")
      else
        printf "%-9s %-14s %5sk %-12s %7.0f %+6.1f%%\n", src, row, rate, "unconstr.",
          kbps, (kbps / rate - 1) * 100
    }' "$sizes"
}

# FFmpeg's wmv2 in two passes on one source, at every rate, unconstrained and constrained.
run_ffmpeg() {
  local source=$1 dir="$work/$source-ffmpeg" rate constrained peakk
  mkdir -p "$dir"
  for rate in $rates; do
    for constrained in 0 1 2; do
      peakk=$(awk -v r="$rate" -v p="$peak" 'BEGIN { printf "%d", r * p }')
      local extra=()
      [ "$constrained" = 1 ] && extra=(-maxrate "${peakk}k" -bufsize "$((peakk * peakms / 1000))k")
      [ "$constrained" = 2 ] && extra=(-maxrate "${rate}k" -bufsize "$((rate * cbrms / 1000))k")
      # FFmpeg's rate control complains of every buffer underflow; only its failure is told.
      local failed=""
      for pass in 1 2; do
        (cd "$dir" && ffmpeg -v fatal -y -f rawvideo -pix_fmt yuv420p -s 720x576 -r 25 \
          -i "$work/$source.yuv" -c:v wmv2 -b:v "${rate}k" "${extra[@]}" -g 250 -pass "$pass" \
          -threads 1 -f asf "$dir/out.wmv") 2> /dev/null || failed=1
      done
      if [ -n "$failed" ]; then
        printf "%-9s %-14s %5sk %-12s (ffmpeg failed)\n" "$source" "FFmpeg wmv2" "$rate" \
          "$(mode_name "$constrained" "$peakk")" >> "$dir/result"
        continue
      fi
      ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 "$dir/out.wmv" |
        awk '{ print "- - " $1 }' > "$dir/sizes"
      report "$source" "FFmpeg wmv2" "$rate" "$constrained" "$peakk" "$dir/sizes" >> "$dir/result"
    done
  done
}

# One row's encodes of one source: its first pass, then every second pass. Writes result lines.
run_row() {
  local source=$1 number=$2 name settings complexity=2 word
  IFS='|' read -r name settings <<< "${rows[$((number - 1))]}"
  local named=()
  for word in $settings; do
    case $word in
      complexity=*) complexity=${word#*=} ;;
      *) named+=("$word") ;;
    esac
  done
  local dir="$work/$source-$number"
  mkdir -p "$dir"
  "$encoder" "$work/$source.yuv" 720 576 25 1000 "$dir/pass1.rcv" "$complexity" 2 \
    "${named[@]}" pass=1 stats="$dir/stats" > /dev/null
  local rate constrained
  for rate in $rates; do
    for constrained in 0 1 2; do
      local extra=()
      local peakk
      peakk=$(awk -v r="$rate" -v p="$peak" 'BEGIN { printf "%d", r * p }')
      [ "$constrained" = 1 ] && extra=(peak="$peakk" peakms="$peakms")
      [ "$constrained" = 2 ] && extra=(cbr=1)
      "$encoder" "$work/$source.yuv" 720 576 25 "$rate" "$dir/pass2.rcv" "$complexity" 2 \
        "${named[@]}" pass=2 stats="$dir/stats" "${extra[@]}" log="$dir/log" > /dev/null
      report "$source" "$name" "$rate" "$constrained" "$peakk" "$dir/log" >> "$dir/result"
    done
  done
}

printf "%-9s %-14s %6s %-12s %7s %7s %7s %7s\n" source row target mode "kb/s" "miss" \
  "window" "of peak"
for source in zoompan testsrc2; do
  for number in $selected ffmpeg; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
      wait -n
    done
    if [ "$number" = ffmpeg ]; then
      run_ffmpeg "$source" &
    else
      run_row "$source" "$number" &
    fi
  done
done
wait
for source in zoompan testsrc2; do
  for number in $selected ffmpeg; do
    cat "$work/$source-$number/result"
  done
done
