// The hints' rewritten numbers: the same value written as the scene language
// takes it, whatever the exponent does to the point, the zeros and the sign.
#include "scenecheck/SceneCheck.h"

#include <gtest/gtest.h>

#include <string>

#include "support/Arguments.h"

namespace {

struct Rewrite {
    const char* written;  // as the radius of a sphere
    const char* hint;
};

void PrintTo(const Rewrite& rewrite, std::ostream* os) { *os << rewrite.written; }

class Rewrites : public testing::TestWithParam<Rewrite> {};

}  // namespace

TEST_P(Rewrites, StandForTheSameNumber)
{
    const std::string scene = "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n"
                              "sphere { <0, 0, 0>, " + std::string(GetParam().written) + " }\n";
    Arguments defaults("scenecheck", {});
    const SceneCheck check = SceneCheck_run(scene, CommandLine_scan(defaults.argc(), defaults.argv(), nullptr));
    ASSERT_TRUE(check.syntaxError);
    ASSERT_FALSE(check.findings.empty());
    EXPECT_EQ(check.findings[0].hint, GetParam().hint);
}

INSTANTIATE_TEST_SUITE_P(
    SyntaxHint, Rewrites,
    testing::Values(Rewrite{"1e2", "numbers have no exponent: write 1e2 as 100"},
                    Rewrite{"1E+2", "numbers have no exponent: write 1E+2 as 100"},
                    Rewrite{"1.5e-3", "numbers have no exponent: write 1.5e-3 as 0.0015"},
                    Rewrite{"-2.50e2", "numbers have no exponent: write -2.50e2 as -250"},
                    Rewrite{"12.5e1", "numbers have no exponent: write 12.5e1 as 125"},
                    Rewrite{"100e-2", "numbers have no exponent: write 100e-2 as 1"},
                    Rewrite{"007e1", "numbers have no exponent: write 007e1 as 70"},
                    Rewrite{"0.0e0", "numbers have no exponent: write 0.0e0 as 0"},
                    Rewrite{"-0.5e1", "numbers have no exponent: write -0.5e1 as -5"},
                    // Exactly 10^30, not the double nearest it.
                    Rewrite{"1e30", "numbers have no exponent: write 1e30 as 1000000000000000000000000000000"},
                    Rewrite{"1e-45", "numbers have no exponent: write the number out in full"},
                    Rewrite{"1e99999999999999999999", "numbers have no exponent: write the number out in full"},
                    // e followed by no digit is a word, not an exponent.
                    Rewrite{"1ex", ""}, Rewrite{"1e", ""},
                    Rewrite{".25", "a number starts with a digit: write .25 as 0.25"},
                    Rewrite{"-.25", "a number starts with a digit: write -.25 as -0.25"},
                    Rewrite{"2.", "a number ends with a digit: write 2. as 2"},
                    // The second point of 1.2.3 is neither.
                    Rewrite{"1.2.3", ""}, Rewrite{"+2", "numbers take no '+': write +2 as 2"},
                    Rewrite{"+2.5", "numbers take no '+': write +2.5 as 2.5"},
                    Rewrite{"+.5", "numbers take no '+': leave it out"}));
