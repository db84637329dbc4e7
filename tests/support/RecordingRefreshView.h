#pragma once

#include "discovery/RefreshEngine.h"

#include <functional>
#include <map>
#include <string>

namespace pelorix::test
{

// The refresh's window as a test sees it: every label, the progress panel and bar, the menu items, and how often
// the map was cleared and the name column clicked.
class RecordingRefreshView : public RefreshView
{
  public:
    void setCacheLabelVisible(bool visible) override { cacheLabel = visible; }
    void setTotalLabel(const std::string &text) override { total = text; }
    void setPlayersLabel(const std::string &text) override { players = text; }
    void setServersLabel(const std::string &text) override { servers = text; }
    void setProgressPanelVisible(bool visible) override { panel = visible; }
    bool isProgressPanelVisible() const override { return panel; }
    // Runs onMaximum, then throws when throwOnMaximum says so.
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override { progress = position; }
    void setCancelCaption(const std::string &caption) override { cancelCaption = caption; }
    void clearMapPicture() override { ++mapCleared; }
    void setMenuItemEnabled(RefreshMenuItem item, bool enabled) override { menu[item] = enabled; }
    void ListBox1_servernameClick() override { ++nameClicks; }

    bool cacheLabel = false;
    std::string total, players = "Players online:\tN/A", servers = "Servers online:\tN/A";
    bool panel = false;
    int progressMax = -100, progress = -100;
    std::string cancelCaption;
    int mapCleared = 0;
    std::map<RefreshMenuItem, bool> menu;
    int nameClicks = 0;
    std::function<void()> onMaximum;
    bool throwOnMaximum = false;
};

} // namespace pelorix::test
