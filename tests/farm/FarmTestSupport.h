// Pieces of the farm tests: sequences and clips made with ffmpeg, folders
// with names a shell would misread, and what a video file holds, as ffprobe
// reports it.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Immutable.h"
#include "tests/video/VideoTestSupport.h"

namespace filmsim::test {

/// A folder name with spaces, both quotes, a dollar, a backquote and a
/// command substitution: one word only when quoted properly.
inline const std::string kHostileName = "dir 'q' \"d\" $HOME `x` $(x)";

/// `frames` frames of ffmpeg's test picture as PNG files named by `pattern`
/// (frame numbers from 1), `width` by `height`, `format` as ffmpeg names it.
inline void makeSequence(const std::string& pattern, int frames, const std::string& size = "64x48",
                         const std::string& format = "rgb24")
{
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-frames:v", std::to_string(frames),
            "-pix_fmt", format, "-start_number", "1", pattern});
}

/// Frame `n` of a %04d pattern.
inline std::string frameName(const std::string& pattern, int n)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", n);
    const size_t at = pattern.find("%04d");
    return pattern.substr(0, at) + digits + pattern.substr(at + 4);
}

/// Modification time of a file in nanoseconds; -1 when it does not exist.
inline long long mtimeOf(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

inline void writeText(const std::string& path, const std::string& text, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

/// A clip of 100 frames at 25 per second, H.264 with a key frame every 12
/// frames and B-frames (so that a segment rarely starts on a key frame),
/// with an AAC track and a subtitle track.
inline void makeLongClip(const ScratchFolder& dir, const std::string& path, const std::string& subtitleCodec)
{
    writeText(dir / "subs.srt", "1\n00:00:00,500 --> 00:00:01,500\nfirst\n\n2\n00:00:02,000 --> 00:00:03,200\nsecond\n");
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=4", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000:duration=4", "-i", dir / "subs.srt", "-map", "0", "-map", "1", "-map",
            "2", "-c:v", "libx264", "-preset", "ultrafast", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "aac",
            "-c:s", subtitleCodec, path});
}

/// The video packets' presentation times in `file`, ascending, as ffprobe
/// prints them.
inline std::vector<double> videoTimes(const std::string& file)
{
    std::istringstream lines(ffprobe({"-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of", "csv=p=0", file}));
    std::vector<double> times;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty())
            times.push_back(std::atof(line.c_str()));
    }
    std::sort(times.begin(), times.end());
    return times;
}

/// Checksums of the decoded video frames: equal when the pictures are.
inline std::string decodedFrames(const std::string& file)
{
    std::istringstream lines(ffmpeg({"-i", file, "-map", "0:v", "-f", "framemd5", "-"}));
    std::string sums;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != '#')
            sums += line.substr(line.find_last_of(',') + 1) + "\n";
    }
    return sums;
}

/// The packets of the streams other than video: their times and sizes, and
/// with `durations` their durations as the container stores them.
inline std::string otherPackets(const std::string& file, bool durations = false)
{
    const std::string fields = durations ? "packet=stream_index,pts,duration,size" : "packet=stream_index,pts,size";
    return ffprobe({"-show_entries", fields, "-select_streams", "a", "-of", "csv", file}) +
           ffprobe({"-show_entries", fields, "-select_streams", "s", "-of", "csv", file});
}

}  // namespace filmsim::test
