#!/usr/bin/env bash
# Draws the maker's wordmark: "OSTRAVEL" in white on a transparent 625 x 51
# canvas, edges smoothed through alpha only, marks in columns 3..623 and rows
# 0..45, written as a plain RGBA PNG (IHDR, IDAT, IEND and nothing else).
# Needs ImageMagick, fontconfig's fc-match and Debian's fonts-liberation.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/packages.sh"
bash "$root/tools/ensure-packages.sh" "${QUORLIN_LOGO_PACKAGES[@]}"

out="${1:-$root/resources/logo.png}"
font="$(fc-match -f '%{file}' 'Liberation Sans:bold')"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

convert -background none -fill white -font "$font" -pointsize 160 -kerning 18 \
        label:OSTRAVEL -trim +repage -resize '621x46!' "$tmp/marks.png"
convert -size 625x51 xc:none "$tmp/marks.png" -geometry +3+0 -composite \
        -channel RGB -evaluate set 100% +channel \
        -strip -define png:exclude-chunks=all -define png:color-type=6 -define png:bit-depth=8 \
        -interlace none "PNG32:$out"
echo "$out"
