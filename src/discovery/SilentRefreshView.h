#pragma once

#include "discovery/RefreshEngine.h"

namespace pelorix
{

// A refresh that shows nothing: no labels, no progress, no menu; only the panel's visibility is kept, as the engine
// reads it back. For the front ends that run refreshes unseen (the watch, the benchmarks).
class SilentRefreshView final : public RefreshView
{
  public:
    void setCacheLabelVisible(bool) override {}
    void setTotalLabel(const std::string &) override {}
    void setPlayersLabel(const std::string &) override {}
    void setServersLabel(const std::string &) override {}
    void setProgressPanelVisible(bool visible) override { m_panel = visible; }
    bool isProgressPanelVisible() const override { return m_panel; }
    void setProgressMaximum(int) override {}
    void setProgressPosition(int) override {}
    void setCancelCaption(const std::string &) override {}
    void clearMapPicture() override {}
    void setMenuItemEnabled(RefreshMenuItem, bool) override {}
    void ListBox1_servernameClick() override {}

  private:
    bool m_panel = false;
};

} // namespace pelorix
