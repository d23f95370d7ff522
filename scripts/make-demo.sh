#!/usr/bin/env bash
# Prepares the demo devices under the given folder (once; a tester's changes
# to them are kept): a device list for TESSARO_DEVICES and a storage folder
# with sample files for each device.
set -euo pipefail
demo=${1:?usage: make-demo.sh <folder>}
[[ -f "$demo/devices.json" ]] && exit 0
mkdir -p "$demo"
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

mkdir -p ipod/iPod_Control/Music ipod/Photos
head -c 250000 /dev/urandom > ipod/iPod_Control/Music/song.m4a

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
    {"name": "iPod nano", "connection": 4, "category": 6, "model": 9, "folder": "ipod",
     "manufacturer": "Apple", "serial": "YM7010ABCDE", "firmware": "1.3.1",
     "memory": "iPod", "faults": {"Connect": 264}}
  ]
}
JSON
echo "Demo devices prepared in $demo"
