#include "lut/LutCommand.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/Console.h"
#include "app/Options.h"
#include "app/SafeOutput.h"
#include "app/Usage.h"
#include "lut/LutExport.h"

namespace filmsim::cli {

namespace {

// Without --gamma a LUT is made for gamma-encoded video and images, gamma 2.2.
constexpr int kDefaultColorInfo = 2;

const char* kLutHelp =
    "usage: filmsim lut OUT [options]\n"
    "\n"
    "Writes the look as a LUT file for colour tools (Resolve, OpenColorIO, ffmpeg,\n"
    "darktable, RawTherapee, G'MIC). The LUT maps gamma-encoded input 0..1 to\n"
    "gamma-encoded output, as the float render does (input gamma 2.2 unless\n"
    "--gamma says otherwise). In RGB mode each output channel depends on its own\n"
    "input channel only, so a 1D LUT holds the look exactly: the default there.\n"
    "In mono mode the channels mix, so it takes a 3D LUT: a 3D .cube by default,\n"
    "or a Hald CLUT (a 16-bit PNG). The file's header names the film, the paper\n"
    "and every setting.\n"
    "\n"
    "formats:\n"
    "  cube1d   .cube with LUT_1D_SIZE; --size entries, default 4096 (RGB mode only)\n"
    "  cube     .cube with LUT_3D_SIZE; --size points per axis, default 65\n"
    "  hald     Hald CLUT PNG; --size is the level, default 12 (144 points per axis)\n"
    "Without --format, a .png name makes a Hald CLUT and a .cube name the exact kind\n"
    "for the mode.\n"
    "\n"
    "options:\n";

std::vector<OptionSpec> lutOptions()
{
    std::vector<OptionSpec> specs = {
        {"format", 0, "FORMAT", "cube1d, cube or hald (default: from OUT's extension and the mode)"},
        {"size", 0, "N", "entries (cube1d), points per axis (cube) or level (hald)"},
        {"overwrite", 0, "", "replace OUT if it exists"},
    };
    for (OptionSpec& s : lookOptionSpecs())
        specs.push_back(std::move(s));
    specs.push_back(OptionSpec{"help", 'h', "", "show this help"});
    return specs;
}

using cli::failure;

int usageError(const std::string& message)
{
    return cli::usageError("lut", message);
}

// The format from --format or, failing that, from the file name and the mode.
std::string chooseFormat(const ParsedArgs& parsed, const std::string& out, bool rgb, LutFormat& format)
{
    const std::string ext = extensionOf(out);
    if (parsed.has("format")) {
        const std::string name = parsed.value("format");
        if (!lutFormatNamed(name, format))
            return "--format " + name + ": give cube1d, cube or hald";
    } else if (ext == ".png") {
        format = LutFormat::Hald;
    } else if (ext == ".cube") {
        format = exactLutFormat(rgb);
    } else {
        return out + ": name a .cube or a .png file (or give --format)";
    }
    const std::string wanted = format == LutFormat::Hald ? ".png" : ".cube";
    if (ext != wanted)
        return out + ": a " + std::string(lutFormatName(format)) + " LUT is a " + wanted + " file";
    if (format == LutFormat::Cube1D && !rgb)
        return "--format cube1d: in mono mode the channels mix, which a 1D LUT cannot hold; give cube or hald";
    return {};
}

std::string chooseSize(const ParsedArgs& parsed, LutFormat format, int& size)
{
    size = defaultLutSize(format);
    if (!parsed.has("size"))
        return {};
    const std::string v = parsed.value("size");
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), size);
    const std::string limits = checkLutSize(format, size);
    if (ec != std::errc() || end != v.data() + v.size() || !limits.empty())
        return "--size " + v + ": " + checkLutSize(format, 0);
    return {};
}

}  // namespace

int runLut(std::span<const std::string> args)
{
    const std::vector<OptionSpec> specs = lutOptions();
    ParsedArgs parsed;
    if (std::string err = parseArgs(args, specs, parsed); !err.empty())
        return usageError(err);
    if (parsed.has("help")) {
        std::fputs((kLutHelp + formatOptions(specs)).c_str(), Console::get().out());
        return kExitOk;
    }
    if (parsed.operands.size() != 1)
        return usageError(parsed.operands.empty() ? "give the output file" : "give one output file");
    const std::string& out = parsed.operands[0];

    LookSettings look = defaultLook();
    if (std::string err = applyLookOptions(parsed, look); !err.empty())
        return usageError(err);
    LutFormat format = LutFormat::Cube1D;
    if (std::string err = chooseFormat(parsed, out, look.params.rgb, format); !err.empty())
        return usageError(err);
    int size = 0;
    if (std::string err = chooseSize(parsed, format, size); !err.empty())
        return usageError(err);

    const bool replace = parsed.has("overwrite");
    std::error_code ec;
    if (!replace && std::filesystem::exists(out, ec))
        return failure(out + ": exists already; give --overwrite to replace it");

    const int colorInfo = look.colorInfo >= 0 ? look.colorInfo : kDefaultColorInfo;
    const BakedLook baked(look.params, Depth::F32, colorInfo);
    const std::vector<std::string> description = describeLook(look.params, baked);
    const std::vector<float> samples = format == LutFormat::Cube1D
                                           ? sampleLut1D(baked, size)
                                           : sampleLut3D(baked, format == LutFormat::Hald ? size * size : size);

    PendingOutput pending;
    if (std::string err = pending.create(out); !err.empty())
        return failure(out + ": " + err);
    if (format == LutFormat::Hald) {
        if (std::string err = writeHaldPng(pending.tempPath(), samples, size, description); !err.empty())
            return failure(out + ": " + err);
    } else {
        const std::string text = cubeText(format, samples, size, description);
        FILE* f = std::fopen(pending.tempPath().c_str(), "wb");
        if (f == nullptr)
            return failure(out + ": cannot write the file");
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (std::fclose(f) != 0 || !written)
            return failure(out + ": cannot write the file (disk full?)");
    }
    if (std::string err = pending.commit(replace); !err.empty())
        return failure(out + ": " + err);
    return kExitOk;
}

}  // namespace filmsim::cli
