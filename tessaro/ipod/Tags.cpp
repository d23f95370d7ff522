/*
 * Decides whether a local file can go on the iPod and gathers what its track record will say. The
 * extension picks the media kind from a table, then TagLib must find playable sound, and only then
 * is the caller's struct filled, so a refused file leaves it unchanged.
 */
#include "tessaro/ipod/Tags.h"

#include <gpod/itdb.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tessaro::ipod {
namespace {
struct Kind {
    const char* extension;
    uint32_t mediaType;
    const char* fileType;
};
// What an iPod plays, by the extension TagLib also goes by.
constexpr Kind kKinds[] = {
    {".mp3", ITDB_MEDIATYPE_AUDIO, "MPEG audio file"},
    {".m4a", ITDB_MEDIATYPE_AUDIO, "AAC audio file"},
    {".aac", ITDB_MEDIATYPE_AUDIO, "AAC audio file"},
    {".m4b", ITDB_MEDIATYPE_AUDIOBOOK, "AAC audio book file"},
    {".wav", ITDB_MEDIATYPE_AUDIO, "WAV audio file"},
    {".aif", ITDB_MEDIATYPE_AUDIO, "AIFF audio file"},
    {".aiff", ITDB_MEDIATYPE_AUDIO, "AIFF audio file"},
    {".mp4", ITDB_MEDIATYPE_MOVIE, "MPEG-4 video file"},
    {".m4v", ITDB_MEDIATYPE_MOVIE, "MPEG-4 video file"},
    {".mov", ITDB_MEDIATYPE_MOVIE, "QuickTime video file"},
};

// The cast to unsigned char matters: tolower is undefined for the negative values a plain char can
// hold.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
}  // namespace

bool ReadTrackTags(const std::string& path, TrackTags& tags) {
    const std::filesystem::path file(path);
    const std::string extension = Lower(file.extension().string());
    // The extension includes its dot and is compared whole: "Song.MP3" gives ".mp3" and matches,
    // while a file without an extension matches nothing.
    const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                   [&](const Kind& k) { return extension == k.extension; });
    if (kind == std::end(kKinds)) return false;
    TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Fast);
    // TagLib opens many a damaged file; only one with sound in it will play.
    if (ref.isNull() || ref.audioProperties() == nullptr ||
        ref.audioProperties()->sampleRate() <= 0 || ref.audioProperties()->bitrate() <= 0)
        return false;
    tags.mediaType = kind->mediaType;
    tags.fileType = kind->fileType;
    tags.milliseconds = ref.audioProperties()->lengthInMilliseconds();
    if (TagLib::Tag* tag = ref.tag()) {
        // `true` asks TagLib for UTF-8.
        tags.title = tag->title().to8Bit(true);
        tags.artist = tag->artist().to8Bit(true);
        tags.album = tag->album().to8Bit(true);
    }
    // An untitled track takes the file's name without its extension, "Song" for "Song.mp3"; artist
    // and album may stay empty.
    if (tags.title.empty()) tags.title = file.stem().string();
    return true;
}
}  // namespace tessaro::ipod
