// Request targets as the master service logs them: the password masked however its name is written.
#include "RequestTarget.h"

#include <gtest/gtest.h>

#include <string>

using namespace pelorix::master;
using namespace std::chrono_literals;

namespace
{

TEST(LoggableTargetTest, PasswordIsBlankedWhateverWayItsNameIsWritten)
{
    struct Case {
        const char *target;
        const char *logged;
    };
    const Case cases[] = {
        {"/d.php?pwd=hunter2&server=1.2.3.4:5&s=1", "/d.php?pwd=***&server=1.2.3.4:5&s=1"},
        {"/d.php?p%77d=hunter2&s=1", "/d.php?p%77d=***&s=1"},
        {"/d.php?%70%77%64=hunter2", "/d.php?%70%77%64=***"},
        {"/d.php?pw%64=hunter2", "/d.php?pw%64=***"},
        {"/d.php?PWD=hunter2", "/d.php?PWD=***"},
        {"/d.php?s=1&pwd=hunter2", "/d.php?s=1&pwd=***"},
        {"/d.php?pwd=hunter2#x&s=1", "/d.php?pwd=***&s=1"},
        {"/d.php?pwd", "/d.php?pwd=***"},
        {"http://h?a/d.php?pwd=hunter2", "http://h?a/d.php?pwd=***"},
        {"/d.php?pwdx=visible&xpwd=visible", "/d.php?pwdx=visible&xpwd=visible"},
        {"/d.php?pwd%3D=hunter2", "/d.php?pwd%3D=hunter2"}, // the name "pwd=" is not the password's
        {"/a b\"c\\d\x01\xff", "/a%20b%22c%5Cd%01%FF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(loggableTarget(c.target), c.logged) << c.target;
    // Cut after masking, so a cut never lets part of a password through.
    EXPECT_EQ(loggableTarget("/d.php?pwd=" + std::string(500, 'x'), 20), "/d.php?pwd=***");
    EXPECT_EQ(loggableTarget("/" + std::string(500, 'a'), 10), "/aaaaaaaaa...");
}

} // namespace
