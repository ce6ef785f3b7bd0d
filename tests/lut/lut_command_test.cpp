// `filmsim lut` as a person runs it: the kind of file follows the mode and
// the name, and every bad command line is one message, a non-zero exit and
// no file.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HostRun.h"

namespace filmsim {
namespace {

using testing::readFile;
using testing::runProgram;
using testing::TempFolder;

int lut(const std::vector<std::string>& args, const std::string& log)
{
    std::vector<std::string> all = {FILMSIM_COMMAND, "lut"};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(all, log);
}

// Names of the files in `folder`, hidden ones included.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

TEST(LutCommandTest, TheDefaultKindFollowsTheModeAndTheName)
{
    TempFolder tmp;
    const std::string log = tmp.file("log");
    ASSERT_EQ(lut({tmp.file("rgb.cube"), "--rgb"}, log), 0) << readFile(log);
    ASSERT_EQ(lut({tmp.file("colour-film.cube"), "--film", "164233"}, log), 0) << readFile(log);
    ASSERT_EQ(lut({tmp.file("mono.cube"), "--film", "164233", "--mono"}, log), 0) << readFile(log);
    ASSERT_EQ(lut({tmp.file("default.cube")}, log), 0) << readFile(log);  // Tri-X: mono
    ASSERT_EQ(lut({tmp.file("small.cube"), "--mono", "--size", "9"}, log), 0) << readFile(log);
    ASSERT_EQ(lut({tmp.file("hald.png"), "--size", "4"}, log), 0) << readFile(log);

    const std::string rgb = readFile(tmp.file("rgb.cube"));
    EXPECT_NE(rgb.find("\nLUT_1D_SIZE 4096\n"), std::string::npos);
    EXPECT_NE(rgb.find("# mono off"), std::string::npos);
    EXPECT_NE(readFile(tmp.file("colour-film.cube")).find("\nLUT_1D_SIZE 4096\n"), std::string::npos);
    EXPECT_NE(readFile(tmp.file("mono.cube")).find("\nLUT_3D_SIZE 65\n"), std::string::npos);
    const std::string byDefault = readFile(tmp.file("default.cube"));
    EXPECT_NE(byDefault.find("\nLUT_3D_SIZE 65\n"), std::string::npos);
    EXPECT_NE(byDefault.find("# mono on"), std::string::npos);
    const std::string small = readFile(tmp.file("small.cube"));
    EXPECT_NE(small.find("\nLUT_3D_SIZE 9\n"), std::string::npos);
    EXPECT_EQ(small.substr(small.find("DOMAIN_MAX")).size(), std::string("DOMAIN_MAX 1.0 1.0 1.0\n").size() + 729u * 27u);

    auto in = OIIO::ImageInput::open(tmp.file("hald.png"));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->spec().width, 64);
    EXPECT_EQ(in->spec().height, 64);
    EXPECT_EQ(in->spec().format, OIIO::TypeDesc::UINT16);
    EXPECT_EQ(readFile(log), "");
}

TEST(LutCommandTest, EveryBadCommandLineIsOneMessageAndNoFile)
{
    struct Case {
        std::vector<std::string> args;  // OUT is "out" + the given name
        int exit;
        const char* inMessage;
    };
    const Case cases[] = {
        {{"out.cube", "--mono", "--format", "cube1d"}, 2, "1D LUT cannot hold"},
        {{"out.txt"}, 2, "name a .cube or a .png file"},
        {{"out.png", "--format", "cube"}, 2, "is a .cube file"},
        {{"out.cube", "--format", "3dl"}, 2, "give cube1d, cube or hald"},
        {{"out.cube", "--rgb", "--size", "1"}, 2, "2 to 65536 entries"},
        {{"out.cube", "--mono", "--size", "300"}, 2, "2 to 256 points per axis"},
        {{"out.png", "--size", "17"}, 2, "level of 2 to 16"},
        {{"out.cube", "--size", "12x"}, 2, "--size 12x"},
        {{"out.cube", "--film", "no such film"}, 2, "no film matches"},
        {{"out.cube", "--exposure", "9"}, 2, "out of range"},
        {{}, 2, "give the output file"},
        {{"a.cube", "b.cube"}, 2, "give one output file"},
        {{"missing/out.cube"}, 1, "missing"},
    };
    for (const Case& c : cases) {
        TempFolder tmp;
        std::vector<std::string> args = c.args;
        if (!args.empty() && args[0].find('.') != std::string::npos)
            args[0] = tmp.file(args[0]);
        if (args.size() > 1 && args[1] == "b.cube")
            args[1] = tmp.file(args[1]);
        SCOPED_TRACE(c.inMessage);
        const std::string log = tmp.path() + ".log";
        EXPECT_EQ(lut(args, log), c.exit);
        const std::string said = readFile(log);
        std::filesystem::remove(log);
        EXPECT_NE(said.find(c.inMessage), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
        EXPECT_TRUE(filesIn(tmp.path()).empty());
    }
}

TEST(LutCommandTest, AnExistingFileIsReplacedOnlyWithOverwrite)
{
    TempFolder tmp;
    const std::string out = tmp.file("look.cube");
    const std::string log = tmp.path() + ".log";
    {
        FILE* f = std::fopen(out.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("mine\n", f);
        std::fclose(f);
    }
    EXPECT_EQ(lut({out}, log), 1);
    EXPECT_NE(readFile(log).find("--overwrite"), std::string::npos) << readFile(log);
    EXPECT_EQ(readFile(out), "mine\n");
    EXPECT_EQ(filesIn(tmp.path()), std::vector<std::string>{"look.cube"});
    EXPECT_EQ(lut({out, "--overwrite", "--rgb"}, log), 0);
    EXPECT_NE(readFile(out).find("LUT_1D_SIZE 4096"), std::string::npos);
    EXPECT_EQ(filesIn(tmp.path()), std::vector<std::string>{"look.cube"});
    std::filesystem::remove(log);
}

}  // namespace
}  // namespace filmsim
