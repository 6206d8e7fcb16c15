#!/usr/bin/env bash
# Seeds the fuzz_image corpus (folder $1) with small valid images of every format and
# kind the decoder handles, made with ImageMagick, plus crafted inputs that once broke
# a decoder. Without ImageMagick only the crafted inputs are written.
set -euo pipefail
corpus="${1:?usage: fuzz_image.sh CORPUS_DIR}"
mkdir -p "$corpus"
# A Huffman table declaring 474 symbols.
printf '\xff\xd8\xff\xc4\x01\xa2\x00\xea\xf0' >"$corpus/jpeg-huffman-474"
command -v convert >/dev/null || exit 0
make() { convert "$@" 2>/dev/null || true; }
gradient=(-size 12x9 gradient:red-blue)
clear=(-size 12x9 xc:none -fill '#3080c0a0' -draw 'circle 6,4 6,1')
make "${gradient[@]}" "PNG24:$corpus/rgb.png"
make "${clear[@]}" "PNG32:$corpus/rgba.png"
make "${gradient[@]}" -colors 4 "PNG8:$corpus/palette.png"
make "${clear[@]}" -colors 4 "PNG8:$corpus/palette-alpha.png"
make "${gradient[@]}" -colorspace Gray -depth 16 "PNG:$corpus/grey16.png"
make "${gradient[@]}" -interlace PNG "PNG24:$corpus/interlaced.png"
make "${gradient[@]}" -quality 80 "$corpus/baseline.jpg"
make "${gradient[@]}" -interlace JPEG "$corpus/progressive.jpg"
make "${gradient[@]}" -colorspace Gray "$corpus/grey.jpg"
make "${gradient[@]}" -colorspace CMYK "$corpus/cmyk.jpg"
make "${gradient[@]}" -sampling-factor 4:2:0 -quality 50 "$corpus/subsampled.jpg"
make "${clear[@]}" "$corpus/transparent.gif"
make "${gradient[@]}" -interlace GIF "$corpus/interlaced.gif"
make -delay 10 -size 6x5 xc:red -page +2+1 -size 3x3 xc:blue "$corpus/animated.gif"
make "${gradient[@]}" -define webp:lossless=true "$corpus/lossless.webp"
make "${clear[@]}" -quality 70 "$corpus/lossy-alpha.webp"
make -delay 10 -size 6x5 xc:red -size 6x5 xc:blue "$corpus/animated.webp"
