// The progress line: the bar and share done, the time gone and, once there is
// a pace to go by, the time left.
#include "glimmerbox/ProgressBar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ProgressBar, TheLineShowsTheShareTheTimeGoneAndTheTimeLeft)
{
    struct Case {
        double share;
        double elapsed;
        std::string line;
    };
    for (const Case& c : std::vector<Case>{
             {0, 0, "[                              ]   0%  0:00 gone"},
             {0.5, 10.4, "[===============               ]  50%  0:10 gone, 0:11 left"},
             {0.999, 59.9, "[============================= ]  99%  0:59 gone, 0:01 left"},
             {1, 61, "[==============================] 100%  1:01 gone, 0:00 left"},
             {0.25, 3725, "[=======                       ]  25%  1:02:05 gone, 3:06:15 left"},
         })
        EXPECT_EQ(ProgressBar_line(c.share, c.elapsed), c.line) << c.share;
}
