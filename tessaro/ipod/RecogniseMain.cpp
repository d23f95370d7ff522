// Says what an iPod folder is, as the iPod driver recognises it, so that a
// detection learns a drive's model, serial and firmware without mapping
// libgpod and all it pulls in (TagLib, gdk-pixbuf, libimobiledevice and its
// crypto) into the component's process before the iPod is used. One line a
// field, "<field> <value>"; it ends with 1 and says nothing when the folder
// is no iPod.
#include <cstdio>

#include "tessaro/ipod/Driver.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const auto what = tessaro::ipod::Recognise(argv[1]);
    if (!what) return 1;
    std::printf("category %ld\nmodel %ld\nmanufacturer %s\nserial %s\nfirmware %s\n",
                static_cast<long>(what->category), static_cast<long>(what->model),
                tessaro::ipod::kManufacturer, what->serial.c_str(), what->firmware.c_str());
    return std::fflush(stdout) == 0 ? 0 : 2;
}
