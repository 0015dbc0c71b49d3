#!/bin/sh
# Draws the program's bitmaps with ImageMagick into bitmaps/ as 24-bit BMP files. The files
# are kept in the repository; run this only to change the artwork.
set -eu
cd "$(dirname "$0")/bitmaps"

blue='#1F4E9A'
yellow='#FFF4C0'
ink='#202020'

bmp() { convert "$@" -alpha off -type TrueColor "BMP3:$out"; }

# 106: Rhapsody, a small statechart: default transition into one state, a transition to another.
out=rhapsody_logo.bmp bmp -size 72x32 xc:white \
    -fill "$yellow" -stroke "$blue" -strokewidth 1 \
    -draw 'roundrectangle 10,2 34,16 4,4' -draw 'roundrectangle 44,14 68,28 4,4' \
    -fill none -draw 'line 34,9 40,9' -draw 'line 40,9 40,21' -draw 'line 40,21 42,21' \
    -fill "$blue" -stroke none -draw 'polygon 42,18 42,24 45,21' \
    -draw 'circle 4,26 4,24' -stroke "$blue" -draw 'line 4,26 16,26' -draw 'line 16,26 16,19' \
    -stroke none -draw 'polygon 13,19 19,19 16,16'

# 107: VANTREL, the target chip the debugger controls: a package with pins and a core.
out=debugger_logo.bmp bmp -size 72x32 xc:white \
    -fill "$ink" -stroke none \
    -draw 'rectangle 22,6 49,25' \
    -draw 'rectangle 24,2 25,5' -draw 'rectangle 29,2 30,5' -draw 'rectangle 34,2 35,5' \
    -draw 'rectangle 39,2 40,5' -draw 'rectangle 44,2 45,5' \
    -draw 'rectangle 24,26 25,29' -draw 'rectangle 29,26 30,29' -draw 'rectangle 34,26 35,29' \
    -draw 'rectangle 39,26 40,29' -draw 'rectangle 44,26 45,29' \
    -draw 'rectangle 18,9 21,10' -draw 'rectangle 18,14 21,15' -draw 'rectangle 18,19 21,20' \
    -draw 'rectangle 50,9 53,10' -draw 'rectangle 50,14 53,15' -draw 'rectangle 50,19 53,20' \
    -fill '#3FA34D' -draw 'rectangle 29,11 42,20' \
    -fill white -draw 'polygon 32,13 32,18 38,15.5'

# The breakpoint kind icons, 16 by 16.
icon() { out=$1; shift; bmp -size 16x16 xc:white "$@"; }

# 124 constructor: an operation box with a plus.
icon constructor.bmp -fill '#D8F0D8' -stroke '#2E7D32' -draw 'rectangle 1,1 14,14' \
    -stroke none -fill '#2E7D32' -draw 'rectangle 7,4 8,11' -draw 'rectangle 4,7 11,8'
# 125 default transition: a filled dot with its arrow.
icon default_transition.bmp -fill "$ink" -stroke none -draw 'circle 4,11 4,8' \
    -stroke "$ink" -draw 'line 4,11 11,4' -stroke none -draw 'polygon 8,3 13,2 12,7'
# 126 destructor: an operation box with a cross.
icon destructor.bmp -fill '#F6D8D8' -stroke '#B71C1C' -draw 'rectangle 1,1 14,14' \
    -stroke '#B71C1C' -strokewidth 2 -draw 'line 5,5 10,10' -draw 'line 10,5 5,10'
# 127 event: a lightning bolt.
icon event.bmp -fill '#F9A825' -stroke '#8D5A00' \
    -draw 'polygon 9,1 3,9 7,9 5,15 13,6 9,6 11,1'
# 128 primitive operation: a rhombus.
icon operation.bmp -fill '#F3C9F3' -stroke '#7B1FA2' -draw 'polygon 8,1 15,8 8,15 1,8'
# 129 state: a rounded state box.
icon state.bmp -fill "$yellow" -stroke "$blue" -draw 'roundrectangle 1,3 14,12 3,3'
# 130 transition: an arrow.
icon transition.bmp -stroke "$blue" -strokewidth 2 -draw 'line 2,8 10,8' \
    -stroke none -fill "$blue" -draw 'polygon 9,3 15,8 9,13'
# 131 triggered operation: an operation box with a lightning bolt.
icon triggered_operation.bmp -fill '#F3C9F3' -stroke '#7B1FA2' -draw 'rectangle 1,1 14,14' \
    -stroke none -fill '#F9A825' -draw 'polygon 9,2 4,9 7,9 6,13 12,6 9,6 10,2'
