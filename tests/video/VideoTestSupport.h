// Pieces of the video tests: running programs (the real filmsim, ffmpeg,
// ffprobe), a scratch folder, short clips made from ffmpeg's test sources,
// and what ffprobe says about a file.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Spawn.h"

namespace filmsim::test {

/// Starts `argv` with standard output and error going to the files named;
/// returns the process id. filmsim built with ThreadSanitizer passes FFmpeg's
/// internals by (see tsan.supp); other builds ignore the setting.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& outFile, const std::string& errFile)
{
    EnvAppends appends;
    if (argv[0] == FILMSIM_BINARY) {
        appends = sanitizerLogs(errFile);
        appends.emplace_back("TSAN_OPTIONS", "suppressions=" VIDEO_TSAN_SUPPRESSIONS);
    }
    return spawnProcess(argv, outFile, errFile, appends);
}

/// Runs `argv` to its end; its output and messages are captured through files
/// so that neither can block the other. Sanitizer reports of filmsim are
/// added to the messages.
inline RunResult run(const std::vector<std::string>& argv)
{
    if (argv[0] != FILMSIM_BINARY)
        return runCaptured(argv);
    return runCaptured(argv, {{"TSAN_OPTIONS", "suppressions=" VIDEO_TSAN_SUPPRESSIONS}}, true);
}

/// `filmsim ARGS...`, the binary of this build.
inline RunResult filmsim(std::vector<std::string> args)
{
    args.insert(args.begin(), FILMSIM_BINARY);
    return run(args);
}

/// `ffmpeg -v error ARGS...`; a failure fails the test that asked.
inline std::string ffmpeg(std::vector<std::string> args)
{
    args.insert(args.begin(), {FFMPEG_PROGRAM, "-nostdin", "-hide_banner", "-v", "error", "-y"});
    const RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << "ffmpeg failed: " << r.err;
    return r.out;
}

/// `ffprobe -v error ARGS...` with its output.
inline std::string ffprobe(std::vector<std::string> args)
{
    args.insert(args.begin(), {FFPROBE_PROGRAM, "-v", "error"});
    const RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << "ffprobe failed: " << r.err;
    return r.out;
}

/// The fields ffprobe reports for the first stream of `selector` ("v:0", "a:0").
inline std::map<std::string, std::string> streamFields(const std::string& file, const std::string& selector)
{
    const std::string text = ffprobe({"-select_streams", selector, "-show_entries",
                                      "stream=codec_name,profile,width,height,pix_fmt,r_frame_rate,sample_aspect_ratio,"
                                      "color_range,color_space,color_transfer,color_primaries:stream_side_data=rotation",
                                      "-of", "default=nw=1", file});
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

/// The packets of one stream: how many, when the first and the last start,
/// and the time from the start of the first to the end of the last, in
/// seconds (packets without a duration count as none).
struct StreamSpan {
    int packets = 0;
    double start = 0.0;
    double lastStart = 0.0;
    double end = 0.0;
    double duration() const { return end - start; }
};

inline StreamSpan streamSpan(const std::string& file, const std::string& selector)
{
    const std::string text = ffprobe({"-select_streams", selector, "-show_entries", "packet=pts_time,duration_time",
                                      "-of", "csv=p=0", file});
    StreamSpan span;
    std::istringstream lines(text);
    bool first = true;
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const double pts = std::atof(line.substr(0, comma).c_str());
        const double dur = std::atof(line.substr(comma + 1).c_str());
        span.start = first ? pts : std::min(span.start, pts);
        span.lastStart = first ? pts : std::max(span.lastStart, pts);
        span.end = first ? pts + dur : std::max(span.end, pts + dur);
        first = false;
        ++span.packets;
    }
    return span;
}

/// The duration of the whole file as its container states it, in seconds.
inline double formatDuration(const std::string& file)
{
    return std::atof(ffprobe({"-show_entries", "format=duration", "-of", "csv=p=0", file}).c_str());
}

/// Checksums of the packets of `maps` ("0" for all streams, "0:a" for audio),
/// as stored: equal when the streams are the same byte for byte.
inline std::string packetSums(const std::string& file, const std::string& maps)
{
    return ffmpeg({"-i", file, "-map", maps, "-c", "copy", "-f", "framemd5", "-"});
}

/// The data of the audio packets, hashed; independent of the container.
inline std::string audioHash(const std::string& file)
{
    return ffmpeg({"-i", file, "-map", "0:a", "-c", "copy", "-f", "md5", "-"});
}

/// A folder of its own for one test, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder()
    {
        m_path = makeScratchFolder("filmsim-video-test");
    }
    ~ScratchFolder() { std::filesystem::remove_all(m_path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    /// Names of the files in the folder.
    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_path))
            names.insert(e.path().filename().string());
        return names;
    }

private:
    std::string m_path;
};

/// One second of ffmpeg's moving test picture with a tone, 160 by 90 at
/// `rate` frames per second, encoded with `videoArgs` and `audioArgs` into `path`.
inline void makeClip(const std::string& path, const std::vector<std::string>& videoArgs,
                     const std::vector<std::string>& audioArgs, const std::string& rate = "24",
                     const std::string& seconds = "1")
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=" + rate + ":duration=" + seconds,
                                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + seconds};
    args.insert(args.end(), videoArgs.begin(), videoArgs.end());
    args.insert(args.end(), audioArgs.begin(), audioArgs.end());
    args.push_back("-shortest");
    args.push_back(path);
    ffmpeg(args);
}

/// The clips the tests start from, by name; each is made on first use.
inline std::string clip(const ScratchFolder& dir, const std::string& name)
{
    const std::string path = dir / name;
    if (access(path.c_str(), F_OK) == 0)
        return path;
    if (name == "h264.mp4")
        makeClip(path, {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}, {"-c:a", "aac"});
    else if (name == "ffv1-10bit.mkv")
        makeClip(path, {"-c:v", "ffv1", "-pix_fmt", "yuv422p10le"}, {"-c:a", "aac"});
    else if (name == "prores-10bit.mov")
        makeClip(path, {"-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le"}, {"-c:a", "pcm_s16le"});
    else if (name == "rgb-8bit.mkv")
        makeClip(path, {"-c:v", "ffv1", "-pix_fmt", "bgr0"}, {"-c:a", "flac"}, "24", "0.5");
    else if (name == "rgb-10bit.mkv")
        makeClip(path, {"-c:v", "ffv1", "-pix_fmt", "gbrp10le"}, {"-c:a", "flac"}, "24", "0.5");
    else if (name == "tagged.mp4") {
        const std::string plain = dir / "tagged-plain.mp4";
        makeClip(plain,
                 {"-vf", "setsar=4/3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-color_range",
                  "pc", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"},
                 {"-c:a", "aac"}, "30000/1001");
        ffmpeg({"-i", plain, "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=90", path});
        unlink(plain.c_str());
    } else {
        ADD_FAILURE() << "no clip named " << name;
    }
    return path;
}

}  // namespace filmsim::test
