#pragma once
// What the iPod is told of a track it is given: read from the file's tags
// with TagLib. Only kinds an iPod plays are accepted.
#include <cstdint>
#include <string>

namespace tessaro::ipod {
struct TrackTags {
    std::string title;
    std::string artist;
    std::string album;
    std::string fileType;  // what iTunes calls the kind ("MPEG audio file")
    int milliseconds = 0;
    uint32_t mediaType = 0;  // libgpod's media kind bits
};

// The tags of a file an iPod plays; false for any other file.
bool ReadTrackTags(const std::string& path, TrackTags& tags);
}  // namespace tessaro::ipod
