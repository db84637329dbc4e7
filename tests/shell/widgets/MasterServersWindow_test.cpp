// The Master servers window of the Options menu: it shows master_hosts one entry a line, OK stores the lines,
// Cancel and a line that is no master store nothing.
#include "shell/widgets/MasterServersWindow.h"

#include "core/MasterHosts.h"
#include "shell/widgets/MainWindow.h"
#include "support/WindowTestSupport.h"

#include <QAction>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace pelorix
{
namespace
{

class MasterServersWindowTest : public test::WindowTest
{
  protected:
    MasterServersWindow &openWindow()
    {
        // Opens the window through its Options menu action, as a user does, and waits until it is
        // on screen.
        ui().Masterservers1->trigger();
        MasterServersWindow *window = form().masterServersWindow();
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return *window;
    }
    std::string stored() { return w.settings->ReadString(kMasterHostsKey, "<none>"); }
};

TEST_F(MasterServersWindowTest, ShowsTheSettingOneMasterALine)
{
    // Leading and trailing blanks, a tab and doubled spaces all separate entries; the memo must
    // show each of the three on its own line.
    w.settings->WriteString(kMasterHostsKey, " one.example:8080\ttwo.example  10.0.0.1:80 ");
    MasterServersWindow &window = openWindow();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Master servers"));
    EXPECT_NE(window.windowModality(), Qt::NonModal);
    EXPECT_EQ(window.Memo1->toPlainText(), QStringLiteral("one.example:8080\ntwo.example\n10.0.0.1:80"));
}

TEST_F(MasterServersWindowTest, OkStoresTheLinesAndCancelDoesNot)
{
    struct Case {
        const char *what;
        QString lines;
        bool ok;
        std::string stored;
        bool stillOpen;
    };
    const Case cases[] = {
        {"OK stores them parted by blanks", QStringLiteral("a.example:8080\n\n  b.example \r\n10.0.0.1"), true,
         "a.example:8080 b.example 10.0.0.1", false},
        {"one entry twice is stored once", QStringLiteral("a.example\nA.EXAMPLE"), true, "a.example", false},
        {"no line: the program's own master", QStringLiteral("\n \n"), true, "", false},
        {"Cancel keeps the setting", QStringLiteral("c.example"), false, "kept.example", false},
        {"a line that is no master: nothing is stored", QStringLiteral("good.example\nbad host!\nx.example:99999"),
         true, "kept.example", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the same stored value, so Cancel and the refused input can show
        // that nothing was written.
        w.settings->WriteString(kMasterHostsKey, "kept.example");
        // Messages shown before this case are counted out, so only this case's message is checked.
        const std::size_t before = w.dialogs.shown().size();
        MasterServersWindow &window = openWindow();
        window.Memo1->setPlainText(c.lines);
        if (c.ok)
            window.okClick();
        else
            window.cancelClick();
        EXPECT_EQ(stored(), c.stored);
        EXPECT_EQ(window.isVisible(), c.stillOpen);
        const auto texts = w.dialogs.texts();
        // The refused case must raise exactly one message, quoting "bad host!" and
        // "x.example:99999" (port above 65535) but not the valid line.
        if (c.stillOpen) {
            ASSERT_EQ(texts.size(), before + 1);
            // The message names the lines that are no master, and only those.
            EXPECT_NE(texts.back().find("\"bad host!\""), std::string::npos) << texts.back();
            EXPECT_NE(texts.back().find("\"x.example:99999\""), std::string::npos) << texts.back();
            EXPECT_EQ(texts.back().find("good.example"), std::string::npos) << texts.back();
            // Closes the window left open, so the next case opens it afresh.
            window.cancelClick();
        } else {
            EXPECT_EQ(texts.size(), before);
        }
    }
}

} // namespace
} // namespace pelorix
