// Shared pieces of the command's tests: running the real binary, scratch
// folders, small image files of every layout, and the expected render of a
// set of pixels computed with the core directly.
#pragma once

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "render/Look.h"
#include "render/PixelLoops.h"
#include "tests/support/Immutable.h"
#include "tests/support/Spawn.h"

namespace filmsim::test {

/// Runs build/cli/filmsim with `args`; standard output and error are captured
/// through files so that neither can block the other. In a sanitizer build the
/// sanitizers' reports (which the command's own standard error would not
/// show) are appended to `err`. `wrapper` goes before the program (a wrapper
/// such as prlimit). `program` runs in place of build/cli/filmsim.
inline RunResult runFilmsim(const std::vector<std::string>& args, const std::vector<std::string>& wrapper = {},
                            const std::string& program = FILMSIM_BINARY)
{
    EnvAppends appends;
#ifdef FILMSIM_LSAN_SUPPRESSIONS
    appends.emplace_back("LSAN_OPTIONS", std::string("print_suppressions=0:suppressions=") + FILMSIM_LSAN_SUPPRESSIONS);
#endif
#ifdef FILMSIM_TSAN_SUPPRESSIONS
    appends.emplace_back("TSAN_OPTIONS", std::string("suppressions=") + FILMSIM_TSAN_SUPPRESSIONS);
#endif
    std::vector<std::string> argv = wrapper;
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    return runCaptured(argv, appends, true);
}

/// A scratch folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir()
    {
        m_path = makeScratchFolder("filmsim-cli-test");
    }
    ~TempDir() { removeTree(m_path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    /// Names in a folder, without . and ..
    static std::set<std::string> list(const std::string& folder)
    {
        std::set<std::string> names;
        if (DIR* d = opendir(folder.c_str())) {
            while (const dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..")
                    names.insert(n);
            }
            closedir(d);
        }
        return names;
    }

    static void removeTree(const std::string& path)
    {
        setImmutable(path, false);
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0)
            return;
        if (S_ISDIR(st.st_mode)) {
            chmod(path.c_str(), 0700);
            for (const std::string& n : list(path))
                removeTree(path + "/" + n);
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }

    /// Sets or clears the immutable flag of a folder, which stops even the
    /// superuser from making files in it. False when the file system or the
    /// user's rights do not allow it.
    static bool setImmutable(const std::string& path, bool on) { return test::setImmutable(path, on); }

private:
    std::string m_path;
};

/// A file's bytes; a folder reads as "<folder>".
inline std::string fileBytes(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "<folder>";
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// Writes an image of `spec` from `data` (channels packed, of `dataType`).
inline void writeTestImage(const std::string& path, const OIIO::ImageSpec& spec, OIIO::TypeDesc dataType,
                           const void* data)
{
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out) << OIIO::geterror();
    OIIO::ImageSpec s = spec;
    s.attribute("oiio:UnassociatedAlpha", 1);
    ASSERT_TRUE(out->open(path, s)) << out->geterror();
    ASSERT_TRUE(out->write_image(dataType, data)) << out->geterror();
    ASSERT_TRUE(out->close());
}

/// An image read back: its header and its pixels as floats or bytes.
struct ReadBack {
    OIIO::ImageSpec spec;
    std::string format;
    std::vector<float> floats;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> words;
};

inline ReadBack readTestImage(const std::string& path)
{
    ReadBack r;
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    EXPECT_TRUE(in) << path << ": " << OIIO::geterror();
    if (!in)
        return r;
    r.spec = in->spec();
    r.format = in->format_name();
    const size_t n = static_cast<size_t>(r.spec.width) * static_cast<size_t>(r.spec.height) *
                     static_cast<size_t>(r.spec.nchannels);
    r.floats.resize(n);
    EXPECT_TRUE(in->read_image(0, 0, 0, r.spec.nchannels, OIIO::TypeDesc::FLOAT, r.floats.data()));
    if (r.spec.format == OIIO::TypeDesc::UINT8) {
        r.bytes.resize(n);
        EXPECT_TRUE(in->read_image(0, 0, 0, r.spec.nchannels, OIIO::TypeDesc::UINT8, r.bytes.data()));
    }
    if (r.spec.format == OIIO::TypeDesc::UINT16) {
        r.words.resize(n);
        EXPECT_TRUE(in->read_image(0, 0, 0, r.spec.nchannels, OIIO::TypeDesc::UINT16, r.words.data()));
    }
    in->geterror();
    return r;
}

/// Pixels with every code of a ramp and some mixtures: width x height, four
/// components, alpha varying (0 included).
inline std::vector<uint8_t> testBytes(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 7 + y * 3);
            p[1] = static_cast<uint8_t>(x * 3 + y * 11);
            p[2] = static_cast<uint8_t>(255 - x * 5 - y);
            p[3] = static_cast<uint8_t>(x * 13 + y * 29);
        }
    }
    return px;
}

/// The core's render of packed four-component pixels, as the command should give it.
template <typename T>
std::vector<T> expectedRender(const LookParams& params, Depth depth, InputGamma gamma, std::vector<T> px, uint32_t width,
                              uint32_t height)
{
    const BakedLook look(params, depth, gamma);
    const BitmapView view{px.data(), width, height, static_cast<size_t>(width) * 4 * sizeof(T), false};
    EXPECT_TRUE(applyLook(look, view, view));
    return px;
}

}  // namespace filmsim::test
