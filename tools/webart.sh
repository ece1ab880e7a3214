#!/usr/bin/env bash
# Draws the pictures of the web client into web/ (the folder the start command serves): the
# banner, the buttons, the list navigation, the device icons of the floor plan and the
# dashboard panels. Plain shapes and DejaVu text through ImageMagick; run it again after a
# change here and commit what it wrote.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$here/web}"
IM=/usr/bin/convert
if [ ! -x "$IM" ]; then
  echo "ImageMagick is needed: apt-get install imagemagick fonts-dejavu-core" >&2
  exit 1
fi
mkdir -p "$out"
FONT=DejaVu-Sans
BOLD=DejaVu-Sans-Bold
NAVY='#33337F'

# button NAME WIDTH HEIGHT TOP BOTTOM BORDER TEXTCOLOUR TEXT [POINTSIZE]
button() {
  local name=$1 w=$2 h=$3 top=$4 bottom=$5 border=$6 fg=$7 text=$8 pt=${9:-12}
  "$IM" -size "${w}x${h}" "gradient:${top}-${bottom}" \
    -fill none -stroke "$border" -strokewidth 1 -draw "rectangle 0,0 $((w - 1)),$((h - 1))" \
    -stroke none -fill "$fg" -font "$BOLD" -pointsize "$pt" -gravity center -annotate +0+0 "$text" \
    -strip -quality 92 "$out/$name"
}
blue()  { button "$1" "$2" "$3" '#5B6FC7' '#2E3A87' '#1E2766' white "$4" "${5:-12}"; }
light() { button "$1" "$2" "$3" '#8FA2F0' '#4D60B8' '#1E2766' white "$4" "${5:-12}"; }
grey()  { button "$1" "$2" "$3" '#E4E4E4' '#C4C4C4' '#9A9A9A' '#8A8A8A' "$4" "${5:-12}"; }
red()   { button "$1" "$2" "$3" '#E06060' '#A82828' '#6E1414' white "$4" "${5:-12}"; }
green() { button "$1" "$2" "$3" '#5FBF6A' '#2E8B3A' '#1C5A25' white "$4" "${5:-12}"; }

# The banner every page starts with.
"$IM" -size 640x64 "gradient:#4A4AA8-${NAVY}" \
  -fill '#FFFFFF' -font "$BOLD" -pointsize 24 -gravity west -annotate +78+0 'Access Control' \
  -fill '#C8D0FF' -font "$FONT" -pointsize 14 -gravity west -annotate +80+20 'management station - web client' \
  -fill none -stroke '#FFFFFF' -strokewidth 3 -draw 'ellipse 36,24 9,11 180,360' -draw 'line 27,24 27,30' -draw 'line 45,24 45,30' \
  -stroke none -fill '#FFFFFF' -draw 'roundrectangle 20,30 52,56 4,4' -fill "$NAVY" -draw 'circle 36,40 36,44' -draw 'rectangle 34,40 38,50' \
  -strip -quality 92 "$out/title2.jpg"

# The pictures beside the login form.
"$IM" -size 120x120 xc:white -fill "$NAVY" -draw 'roundrectangle 22,50 98,110 10,10' \
  -fill none -stroke "$NAVY" -strokewidth 10 -draw 'ellipse 60,44 22,28 180,360' -draw 'line 38,44 38,52' -draw 'line 82,44 82,52' \
  -stroke none -fill white -draw 'circle 60,76 60,84' -draw 'rectangle 56,78 64,96' \
  -strip -quality 92 "$out/ovra.jpg"

# The main page's buttons and their lighter mouse-over pictures.
for pair in "btn_camera:Camera" "btn_trans:Transactions" "btn_logout:Logout"; do
  name=${pair%%:*} text=${pair#*:}
  blue "$name.jpg" 120 30 "$text" 13
  light "${name}2.jpg" 120 30 "$text" 13
  blue "${name}_gb.jpg" 120 30 "$text" 13
done
blue back1.jpg 80 30 '< Back' 13
blue btn_back_gb.jpg 80 30 '< Back' 13
blue home1.jpg 80 30 'Home' 13

# The device pop-ups' buttons, also under the names of the localised editions.
menu() { blue "$1" 150 24 "$2" 11; blue "c_$1" 150 24 "$2" 11; blue "m_$1" 150 24 "$2" 11; }
menu menu_1.jpg 'Pulse Door Open'
menu menu_2.jpg 'Send Date/Time'
menu menu_3.jpg 'Lock Release On'
menu menu_4.jpg 'Lock Release Off'
menu menu_6.jpg 'Verify Cards'
menu menu_O1.jpg 'Output On'
menu menu_O2.jpg 'Output Off'
menu menu_S1.jpg 'Arm Sensor'
menu menu_S2.jpg 'Disarm Sensor'
menu menu_S3.jpg 'Acknowledge Alarm'
for closer in menu_5.jpg menu_O3.jpg; do
  for prefix in "" c_ m_; do grey "$prefix$closer" 150 24 'Close' 11; done
done

# The lists: paging, row actions and the verify page's rectify.
blue first1.jpg 36 24 '|<'
blue left1.jpg 36 24 '<'
grey left1_x.jpg 36 24 '<'
blue right1.jpg 36 24 '>'
grey right1_x.jpg 36 24 '>'
blue last1.jpg 36 24 '>|'
blue edit1.jpg 48 20 'Edit' 10
red trash1.jpg 52 20 'Delete' 10
green install1.jpg 52 20 'Install' 10
grey remove1.jpg 56 20 'Remove' 10
"$IM" -size 48x20 xc:white -strip -quality 92 "$out/blank1.jpg"
green rectify1.jpg 90 30 'Rectify' 13

# The report panel's bullets.
for pair in "red_dot_bullet:#C62828" "blue_dot_bullet:#1E4FC2"; do
  "$IM" -size 12x12 xc:none -fill "${pair#*:}" -draw 'circle 6,6 6,2' "$out/${pair%%:*}.gif"
done

# The floor plan shown while none has been set up.
"$IM" -size 800x480 xc:'#F4F7FB' -stroke '#9AA8BC' -strokewidth 2 -fill none -draw 'rectangle 1,1 798,478' \
  -stroke none -fill '#7A889C' -font "$FONT" -pointsize 18 -gravity center -annotate +0+0 'No floor plan has been set up yet' \
  -strip -quality 90 "$out/w_first.jpg"

# The dashboard's panels: the station draws no charts, so each says so.
for n in 1 2 3 4 5 6; do
  "$IM" -size 220x140 xc:'#F7F7FB' -fill none -stroke '#B8BCD8' -draw 'rectangle 0,0 219,139' \
    -stroke '#C9CCE3' -draw 'line 20,115 200,115' -draw 'line 20,20 20,115' -stroke none \
    -fill '#8088B0' -font "$FONT" -pointsize 13 -gravity center -annotate +0+0 'No chart data' \
    -strip -quality 90 "$out/dbrd$n.jpg"
done

# Controllers on the plan: a reader box with its keypad and the model under it.
controller() {
  local name=$1 label=$2
  "$IM" -size 32x32 xc:none -fill '#3D5A80' -stroke '#1D2D44' -draw 'roundrectangle 7,1 24,22 3,3' \
    -stroke none -fill '#CFE3F7' -draw 'rectangle 10,4 21,8' -fill '#E0E6EE' \
    -draw 'rectangle 10,11 12,13' -draw 'rectangle 15,11 17,13' -draw 'rectangle 20,11 22,13' \
    -draw 'rectangle 10,16 12,18' -draw 'rectangle 15,16 17,18' -draw 'rectangle 20,16 22,18' \
    -fill '#1D2D44' -font "$BOLD" -pointsize 7 -gravity south -annotate +0+0 "$label" "$out/$name"
}
for pair in ov8000:8000 ov58xx:58xx ov486x:486x ov5500:5500 ov4800:4800 ov8740:8740 ov870:870 ov860:860 \
            ov4880:4880 ov5806:5806 ov5300:5300 YBF8:FP PD4000:PD4000; do
  controller "zw2_${pair%%:*}.gif" "${pair#*:}"
done

# Doors by state: closed and unlocked (green), open and unlocked (green, ajar), open while
# locked (red, ajar).
door() {
  local name=$1 colour=$2 open=$3
  local leaf='polygon 9,3 22,3 22,29 9,29'
  [ "$open" = yes ] && leaf='polygon 9,3 18,7 18,26 9,29'
  "$IM" -size 32x32 xc:none -fill '#EEEEEE' -stroke '#4A4A4A' -draw 'rectangle 8,2 23,30' \
    -fill "$colour" -stroke '#2A2A2A' -draw "$leaf" -stroke none -fill '#2A2A2A' -draw 'circle 11,16 11,17' "$out/$name"
}
door zw2_DoorUC.gif '#43A047' no
door zw2_DoorUO.gif '#43A047' yes
door zw2_DoorLO.gif '#D32F2F' yes

# Sensors: normal, in alarm, acknowledged, disarmed.
sensor() {
  local name=$1 colour=$2 extra=${3:-}
  "$IM" -size 32x32 xc:none -fill "$colour" -stroke '#2A2A2A' -draw 'circle 16,16 16,4' \
    -fill white -stroke none -draw 'circle 16,16 16,11' -fill "$colour" -draw 'circle 16,16 16,13' \
    ${extra:+-stroke '#2A2A2A' -strokewidth 3 -draw "$extra"} "$out/$name"
}
sensor zw2_sensor.gif '#607D8B'
sensor zw2_sensorALM.gif '#E53935'
sensor zw2_sensorACK.gif '#FB8C00'
sensor zw2_sensorDIS.gif '#B0BEC5' 'line 7,25 25,7'

# Outputs: a lamp, off and on.
output() {
  local name=$1 colour=$2
  "$IM" -size 32x32 xc:none -fill "$colour" -stroke '#2A2A2A' -draw 'circle 16,13 16,4' \
    -fill '#78909C' -draw 'rectangle 12,22 20,28' "$out/$name"
}
output zw2_output.gif '#CFD8DC'
output zw2_outputON.gif '#FFD600'

# The browser's tab icon.
"$IM" -size 32x32 xc:none -fill "$NAVY" -draw 'roundrectangle 5,13 26,30 3,3' \
  -fill none -stroke "$NAVY" -strokewidth 3 -draw 'ellipse 16,12 7,8 180,360' -draw 'line 9,12 9,14' -draw 'line 23,12 23,14' \
  -stroke none -fill white -draw 'circle 16,21 16,23' -draw 'rectangle 15,21 17,26' \
  -define icon:auto-resize=32,16 "$out/favicon.ico"

echo "Pictures written to $out"
