#!/bin/sh
# Draws the subscription tab's pictures into app/assets/images with
# ImageMagick: the plan card backgrounds of both tiers (plain and selected)
# and the two payment badges. Run from the repository root; the results are
# committed, so the build does not need ImageMagick.
set -eu
out=app/assets/images
font=/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc

card() { # file top bottom accent strength
  convert -size 360x208 gradient:"$2"-"$3" \
    \( -size 360x208 xc:none -fill "$4" -draw "circle 330,30 400,30" -draw "circle 300,200 360,200" \
       -channel A -evaluate multiply "$5" +channel \) -composite \
    \( -size 360x208 xc:none -stroke "$4" -strokewidth 3 -fill none -draw "circle 40,190 40,150" \
       -channel A -evaluate multiply "$5" +channel \) -composite \
    -strip PNG32:"$out/$1"
}
card bg_vip_subscription_un_select.png "#FFFFFF" "#F5F6FF" "#4F46E5" 0.06
card bg_vip_subscription_selected.png "#EEF0FF" "#DCDFFF" "#4F46E5" 0.14
card bg_svip_subscription_un_select.png "#FFFFFF" "#FFF9EE" "#FF8F00" 0.06
card bg_svip_subscription_selected.png "#FFF6E0" "#FFE6B3" "#FF8F00" 0.16

convert -size 64x64 xc:none -fill "#1677FF" -draw "roundrectangle 4,4 59,59 14,14" \
  -font "$font" -fill white -pointsize 36 -gravity center -annotate +0+1 "支" -strip PNG32:"$out/pay_ali.png"
convert -size 64x64 xc:none -fill "#07C160" -draw "roundrectangle 4,4 59,59 14,14" \
  -fill white -draw "ellipse 27,28 15,12 0,360" -draw "polygon 18,36 15,45 25,38" \
  -fill "#07C160" -draw "circle 22,27 22,29.5" -draw "circle 32,27 32,29.5" \
  -fill white -stroke "#07C160" -strokewidth 2 -draw "ellipse 40,38 12,10 0,360" -stroke none \
  -draw "polygon 46,45 50,51 42,46" \
  -fill "#07C160" -draw "circle 36,37 36,39" -draw "circle 44,37 44,39" -strip PNG32:"$out/pay_wechat.png"
