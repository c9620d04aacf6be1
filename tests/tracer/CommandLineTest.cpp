// The settings CommandLine_read hands to the run: what the option lines do
// not show, such as the stored float sizes.
#include "tracer/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/Fatal.h"

namespace {

// Holds a mutable argv (getopt may permute it) and a scratch report stream.
class CommandLineTest : public ::testing::Test {
protected:
    CommandLine read(std::vector<std::string> args)
    {
        args_ = std::move(args);
        args_.insert(args_.begin(), "tracer");
        argv_.clear();
        for (std::string& arg : args_)
            argv_.push_back(arg.data());
        argv_.push_back(nullptr);
        return CommandLine_read(static_cast<int>(args_.size()), argv_.data(), report_.get());
    }

    std::string report()
    {
        std::rewind(report_.get());
        std::string text;
        for (int c; (c = std::fgetc(report_.get())) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

private:
    std::vector<std::string> args_;
    std::vector<char*> argv_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> report_{std::tmpfile(), std::fclose};
};

}  // namespace

TEST_F(CommandLineTest, DefaultsWithOnlyAnOperand)
{
    const CommandLine c = read({"out.ppm"});
    EXPECT_EQ(c.parameters.zoom, 1.0f);
    EXPECT_EQ(c.parameters.worldWidth, 1.0f);
    EXPECT_EQ(c.parameters.worldHeight, 1.0f);
    EXPECT_EQ(c.parameters.pixelWidth, 240);
    EXPECT_EQ(c.parameters.pixelHeight, 240);
    EXPECT_EQ(c.reflectionDepth, 5);
    EXPECT_EQ(c.quick, 0);
    EXPECT_STREQ(c.outputPath, "out.ppm");
    EXPECT_EQ(report(), "");
}

TEST_F(CommandLineTest, StoresTheRealSizesAndTheLastOfRepeatedOptions)
{
    const CommandLine c =
        read({"-q", "-r", "9", "-r", "0", "-z", "0.1", "-w", "1.5", "-h", "2.7", "a.ppm", "b.ppm"});
    EXPECT_EQ(c.quick, 1);
    EXPECT_EQ(c.reflectionDepth, 0);
    EXPECT_EQ(c.parameters.zoom, 0.1f);
    EXPECT_EQ(c.parameters.worldWidth, 1.5f);
    EXPECT_EQ(c.parameters.worldHeight, 2.7f);
    EXPECT_EQ(c.parameters.pixelWidth, 240);
    EXPECT_STREQ(c.outputPath, "a.ppm");
}

TEST_F(CommandLineTest, DerivedSizesAreNarrowedToFloatAfterTheDoubleQuotient)
{
    const CommandLine width = read({"-h", "1", "-x", "100", "-y", "3", "out.ppm"});
    EXPECT_EQ(width.parameters.worldWidth, 33.33333206f);

    // 0.1f * 3 / 11 rounds differently in float (0.0272727292f) than in double.
    const CommandLine height = read({"-w", "0.1", "-x", "11", "-y", "3", "out.ppm"});
    EXPECT_EQ(height.parameters.worldHeight, 0.0272727273f);
}

TEST_F(CommandLineTest, DerivedPixelCountsAreTruncated)
{
    const CommandLine ypix = read({"-w", "16", "-h", "9", "-x", "100", "out.ppm"});
    EXPECT_EQ(ypix.parameters.pixelHeight, 56);
    EXPECT_EQ(report(), "- width = 16\n- height = 9\n- xpix = 100\nCalculated ypix = 56\n");

    const CommandLine xpix = read({"-w", "0.7", "-h", "0.1", "-y", "10", "out.ppm"});
    // 0.7f / 0.1f * 10 in double is 69.99999..., truncated to 69.
    EXPECT_EQ(xpix.parameters.pixelWidth, 69);
}

TEST_F(CommandLineTest, RefusalsAreFatalErrorsWithStatusOne)
{
    struct Refusal {
        std::vector<std::string> args;
        std::string message;
    };
    const Refusal refusals[] = {
        {{"-k", "out.ppm"}, ""},
        {{"-r", "-1", "out.ppm"}, "reflectionDepth must be from 0 to 10000000"},
        {{"-w", "4", "-h", "0", "-y", "240", "out.ppm"}, "Can't calculate xpix: division by zero"},
        {{"-y", "0", "out.ppm"}, "ypix must be from 1 to 2147483647"},
        {{"-x", "4"}, "Can't open PPM-file for output"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(::testing::PrintToString(r.args));
        expectFatal([&] { read(r.args); }, r.message);
    }
}
