#!/usr/bin/env bash
# Makes the program icon from the generator's icon picture: 48, 32 and 16 pixel entries of
# 256 colours each.  Usage: make-icon.sh CONVERT PICTURE.png OUT.ico
set -eu
convert=$1 picture=$2 out=$3
"$convert" "$picture" \
  \( -clone 0 -resize 48x48 \) \( -clone 0 -resize 32x32 \) \( -clone 0 -resize 16x16 \) \
  -delete 0 -colors 256 "$out"
