// The program runner of the host tests: exit codes as the program gave them,
// and a program that hangs ended with its stacks in the log instead of
// holding the test until ctest's limit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/HostRun.h"

namespace {

using filmsim::testing::readFile;
using filmsim::testing::runProgram;
using filmsim::testing::TempFolder;

TEST(HostRun, ExitCodesAndAHungProgramEnded)
{
    TempFolder tmp;
    const std::string log = tmp.file("log");
    EXPECT_EQ(runProgram({"sh", "-c", "exit 3"}, log), 3);
    EXPECT_EQ(runProgram({"sh", "-c", "kill -9 $$"}, log), -1);

    setenv("FILMSIM_TEST_PROGRAM_SECONDS", "1", 1);
    EXPECT_EQ(runProgram({"sleep", "60"}, log), -1);
    unsetenv("FILMSIM_TEST_PROGRAM_SECONDS");
    EXPECT_NE(readFile(log).find("sleep did not end within 1 s and was killed"), std::string::npos) << readFile(log);
}

}  // namespace
