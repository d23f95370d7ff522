#!/usr/bin/env bash
# Prepares the demo devices under the given folder (once; a tester's changes
# to them are kept): a device list for TESSARO_DEVICES and a storage folder
# with sample files for each device.
set -euo pipefail
demo=${1:?usage: make-demo.sh <folder> [make-demo-ipod]}
[[ -f "$demo/devices.json" ]] && exit 0
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
# The iPods are real ones made with libgpod by a tool of the build.
make_ipod=${2:-$(dirname "$demo")/tools/make-demo-ipod}
[[ "$make_ipod" = /* ]] || make_ipod=$PWD/$make_ipod
cd "$demo"

mkdir -p usb-phone/DCIM/Camera usb-phone/Music usb-phone/Documents
printf 'Meeting at 10:00 in room 4.\n' > usb-phone/Documents/notes.txt
head -c 200000 /dev/urandom > usb-phone/DCIM/Camera/IMG_0001.jpg
head -c 350000 /dev/urandom > usb-phone/Music/track01.mp3

mkdir -p bt-phone/Inbox bt-phone/Pictures
printf 'BEGIN:VCARD\nVERSION:2.1\nN:Tester;Quill\nEND:VCARD\n' > bt-phone/Inbox/contact.vcf
head -c 120000 /dev/urandom > bt-phone/Pictures/photo.jpg

mkdir -p card-reader/DCIM/100CANON
for i in 1 2 3; do head -c 150000 /dev/urandom > "card-reader/DCIM/100CANON/IMG_000$i.JPG"; done

mkdir -p android/Download android/Music
printf 'release notes\n' > android/Download/readme.txt
head -c 500000 /dev/urandom > android/Music/song.ogg

mkdir -p iphone/DCIM/100APPLE iphone/Downloads iphone/Books
for i in 1 2; do head -c 180000 /dev/urandom > "iphone/DCIM/100APPLE/IMG_000$i.JPG"; done
printf 'Boarding pass\n' > iphone/Downloads/ticket.txt

if [[ -x "$make_ipod" ]]; then
  "$make_ipod" ipod MA450 "Quillon iPod"
  "$make_ipod" ipod-damaged MA079 "Damaged iPod" --damaged
  "$make_ipod" shuffle MC584 "iPod shuffle"
else
  echo "make-demo.sh: $make_ipod not built: the demo iPods are left out" >&2
fi

cat > devices.json <<'JSON'
{
  "bluetooth_search_ms": 800,
  "infrared_search_ms": 400,
  "devices": [
    {"name": "Nokia N95 (USB)", "connection": 4, "category": 1, "folder": "usb-phone",
     "model": 95, "manufacturer": "Nokia", "serial": "356789012345678", "firmware": "V 21.0.016",
     "memory": "Phone memory"},
    {"name": "Sony Ericsson K800i", "connection": 1, "category": 1, "folder": "bt-phone",
     "services": 17, "manufacturer": "Sony Ericsson", "serial": "35412301", "firmware": "R8BE001",
     "memory": "Memory Stick", "inbox": "Inbox", "bytes_per_second": 40000, "latency_ms": 300},
    {"name": "SD card reader", "connection": 4, "category": 3, "folder": "card-reader",
     "manufacturer": "Generic", "serial": "000000264001", "firmware": "1.00",
     "memory": "SD card"},
    {"name": "Galaxy S (Android)", "connection": 8, "category": 21, "folder": "android",
     "manufacturer": "Samsung", "serial": "R58M1234", "firmware": "2.3.6",
     "memory": "Internal storage"},
    {"name": "iPod Video", "connection": 4, "category": 6, "folder": "ipod",
     "manufacturer": "Apple", "serial": "YM7010ABCDE", "firmware": "1.3.1", "memory": "iPod"},
    {"name": "iPod Photo (damaged database)", "connection": 4, "category": 6,
     "folder": "ipod-damaged", "manufacturer": "Apple", "serial": "JQ5230XYZ",
     "firmware": "1.2.1", "memory": "iPod"},
    {"name": "iPod shuffle", "connection": 4, "category": 6, "folder": "shuffle",
     "manufacturer": "Apple", "serial": "CC4012SHF", "firmware": "1.0.4", "memory": "iPod"},
    {"name": "Tester's iPhone", "connection": 64, "category": 18, "model": 1405,
     "folder": "iphone", "manufacturer": "Apple", "serial": "F17GK1ABCDEF",
     "firmware": "17.2 (21C62)", "memory": "Media"}
  ]
}
JSON
echo "Demo devices prepared in $demo"
