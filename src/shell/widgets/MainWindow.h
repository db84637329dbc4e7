#pragma once

#include "core/ServerTable.h"
#include "discovery/RefreshEngine.h"
#include "launch/WatchEvents.h"
#include "platform/Notifier.h"
#include "shell/widgets/MainWindowUi.h"
#include "view/Buddies.h"
#include "view/ColumnSort.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class QLabel;
class QTimer;

namespace pelorix
{

class BuddiesWindow;
class CountryLookup;
class ServerInfoWindow;
class ColumnListView;
class DeleteServer;
class Desktop;
class Dialogs;
class EventPump;
class GameProcesses;
class GameInstallations;
class GameLaunch;
struct JoinFrontEnd;
class MasterServersWindow;
class SettingsStore;
class SyncColumnsHook;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;
class VersionCheck;

// What the main window gets from outside: the program passes the real ones, tests their doubles.
struct TForm1Services {
    Dialogs *dialogs = nullptr;
    EventPump *pump = nullptr;
    SettingsStore *settings = nullptr;
    // The game's processes: the join's running-game check and start, the quit's and the update's kill.
    GameProcesses *processes = nullptr;
    // Opening files and web addresses, the bell of the wait for a free slot, the end in order (the delete lock).
    Desktop *desktop = nullptr;
    // Folder of cache.dat, white_list.txt, install.exe and maps/; ends with '/'.
    std::string programFolder;
    // An installed copy's share/pelorix/, whose maps/ is searched after the program folder's; may be empty.
    std::string sharedFolder;
    // The program's own executable file name, without its folder.
    std::string executableFileName;
    // The command-line arguments after the program name.
    QStringList arguments;
    // The optional cursor file, relative to the working folder.
    QString cursorFile = QStringLiteral("cr.data");
    // Desktop notifications (a buddy found, the wait's join); none: nothing is notified.
    Notifier *notifier = nullptr;
    // The country of a server's address in Server info; none: no country is known.
    const CountryLookup *countries = nullptr;
    // The clock the watch while minimized measures its interval with; empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

// The engine's parts the main window works with. Forms creates them and keeps them for the whole run; the window
// uses them and owns none.
struct TForm1Engine {
    RefreshEngine *refresh = nullptr;
    VersionCheck *version = nullptr;
    SyncColumnsHook *syncHook = nullptr;
    DeleteServer *deletion = nullptr;
};

// The main window: the server table with its ten columns, the buttons, labels and panels around it. Its controls
// are in ui(); its handlers read them, call the engine and write them.
class TForm1 final : public QWidget, public RefreshView
{
    Q_OBJECT

  public:
    // The table outlives the window: the column views show it until they go with the window.
    TForm1(TForm1Services services, ServerTable &table, QWidget *parent = nullptr);
    ~TForm1() override;

    // The engine's parts, before FormCreate.
    void setEngine(const TForm1Engine &engine);
    // The creation steps; false when the program must end (no administrator rights), after the error was shown.
    bool FormCreate();
    // The other windows, created after this one.
    void setForms(TForm2 *form2, TForm4 *form4, TForm5 *form5, TForm6 *form6);
    void setAddServerWindow(TForm3 *form3) { m_form3 = form3; }

    // Start-up and quit.
    void Timer2Timer();
    void Image1_quitClick();
    void Name_editChange();
    // The close query: every request to close other than the quit window's YES is refused.
    bool FormCloseQuery();
    // The window is going: its timers stop, so no handler runs against the engine's parts while they go.
    void FormDestroy();

    // The background: the move gesture and the empty hover text.
    void Image1MouseDown(QMouseEvent *event);
    void Image1MouseMove();
    // Hover texts of the buttons and the nick box.
    void sSpeedButton5MouseMove();
    void SpeedButton1MouseMove();
    void sSpeedButton6MouseMove();
    void refresh_imageMouseMove();
    void Image5MouseMove();
    void Image4MouseMove();
    void Join_imageMouseMove();
    void Name_editMouseMove();

    // The table.
    void ListBox1_servernameClick() override;
    void ListBox1_servernameDblClick();
    void ListBox1_servernameMouseDown(ColumnListView *view, QMouseEvent *event);
    void ListBox1_servernameMouseMove(ColumnListView *view, QMouseEvent *event);
    void ListBox1_servernameMouseUp(ColumnListView *view, QMouseEvent *event);
    // Keys of the name column that no popup shortcut consumed.
    void ListBox1_servernameKeyDown(QKeyEvent *event);
    void ListBox1_servernameVScroll();
    void Listbox10_checkClick();
    // The wait for a free slot: asks the checked server again and joins it once the count before was below its
    // maximum.
    void Timer_joinTimer();
    void ShowMapPicture();
    // The one place where a join of the selected server starts.
    void joinSelectedServer();

    // Buttons, menus and labels.
    void Image3click();
    void Deleteserver1Click();
    void sSpeedButton7Click();
    void refresh_imageClick();
    void Join_imageClick();
    void cancel_ping_buttonClick();
    void Thread_killerTimer();
    void G1Click();
    void Label3Click();
    void Proxysetup1Click();
    void Messageoftheday1Click();
    void About1Click();
    void bottom_labelClick();
    // The executable selections of the Options menu.
    void SelectVEKTA410executable1Click();
    void SelectVEKTA411executable1Click();
    void SelectVEKTA4DVHexecutable1Click();
    void S1Click();
    // Fills the "Recent servers" submenu from the recent list; an item asks its server and joins it.
    void Recentservers1Popup();
    void Masterservers1Click();

    // A server that is not (or need not be) a row: asked for its status as "Update single" asks, without touching
    // the table, then joined as a row is. `question`, when given, is the "HOST:PORT" of a "Join NAME at HOST:PORT?"
    // asked first; otherwise the join starts at once.
    void joinServerAt(const std::string &address, const std::optional<std::string> &question);
    // The arguments of a later run (the program's name first): the window comes to the front and a join link among
    // them is handled as openJoinLink does.
    void handOver(const QStringList &arguments);
    // A join link: a bad one is refused with its message, a good one asks its server and asks before it joins.
    // Links that come before the start-up step is done wait for it, in order.
    void openJoinLink(const std::string &text);
    // The direct-connect panel: open or close, close, connect.
    void Image5Click();
    void Image2Click();
    void Image6Click();
    void directIP_panelMouseDown(QMouseEvent *event);
    void directIP_panelClick();

    // Sorting: one handler per column title.
    void Image10Click();
    void Image9Click();
    void Image11Click();
    void Image12Click();
    void Image13Click();
    void Image14Click();
    void Image15Click();
    void Image16Click();
    void Image17Click();
    // The selected server: asked again, its players.
    void Updatesingle1Click();
    void Showplayers2Click();
    // Favourites and join links of the selected server (MainWindowFavourites.cpp): Ctrl+D toggles the row's
    // server in favourites.txt, Ctrl+Shift+C copies its join link, the Options menu's check item shows the
    // favourites alone.
    void Favourite1Click();
    void Copyjoinlink1Click();
    void Showonlyfavourites1Click();
    // The favourite item's caption and the two items' state, as the selected row is.
    void updateFavouriteItems();
    bool isFavourite(int row) const;
    // The filter panel.
    void Image4Click();
    void Image8Click();
    void Image7Click();
    void JvgCheckBox1Click();
    void JvgCheckBox3Click();
    void JvgCheckBox7Click();
    void Label4DblClick();
    void Panel1Click();
    void Panel1MouseDown(QMouseEvent *event);
    void button_findplayerClick();

    // Buddies, notifications, the watch while minimized and Server info (MainWindowBuddies.cpp,
    // MainWindowWatch.cpp).
    void Buddies1Click();
    void Watchbuddies1Click();
    void Serverinfo1Click();
    void Label_buddiesClick();
    // A notification's default action: the window to the front, the server's row selected (none when it went).
    void notificationActivated(const std::string &address);
    // Selects the row of the server with this address and brings it into sight; false when no row shows it.
    bool selectServerRow(const std::string &address);
    // One tick of the watch's timer: a refresh once the interval has passed since the last one began.
    void watchTick();
    bool watchActive() const;
    const std::vector<BuddySighting> &buddiesOnline() const { return m_buddiesOnline; }
    BuddiesWindow *buddiesWindow() const { return m_buddiesWindow; }
    ServerInfoWindow *serverInfoWindow() const { return m_serverInfoWindow; }

    // update_panel, shown and drawn at once before a download blocks the window, or hidden again.
    void setUpdatePanelVisible(bool visible);

    // RefreshView.
    void setCacheLabelVisible(bool visible) override;
    void setTotalLabel(const std::string &text) override;
    void setProgressPanelVisible(bool visible) override;
    bool isProgressPanelVisible() const override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    void setCancelCaption(const std::string &caption) override;
    void setPlayersLabel(const std::string &text) override;
    void setServersLabel(const std::string &text) override;
    void clearMapPicture() override;
    void setMenuItemEnabled(RefreshMenuItem item, bool enabled) override;

    // The controls, under their design names.
    const MainWindowUi &ui() const { return m_ui; }

    // Engine state, for the windows and tests.
    ServerTable &table() { return m_table; }
    RefreshEngine *refreshEngine() const { return m_engine.refresh; }
    VersionCheck *versionCheck() const { return m_engine.version; }
    const TForm1Services &services() const { return m_services; }
    const std::array<std::string, 3> &ExecutablePaths() const;
    GameInstallations &installations() { return *m_installations; }
    MasterServersWindow *masterServersWindow() const { return m_masterServers; }
    bool DragSelecting() const { return m_dragSelecting; }
    // Runs the SyncColumns hook as the event loop does before an event.
    void syncColumnsNow();

  signals:
    // Every join request of the selected server (Join button, popup item, Enter, double click).
    void joinRequested();

  protected:
    // Asks FormCloseQuery.
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Minimizing starts the watch, restoring stops it.
    void changeEvent(QEvent *event) override;

  private:
    // The wiring, one function for each feature's controls (in the feature's file).
    void connectHandlers();
    void connectMenus();
    void connectColumns();
    void connectSorting();
    void connectFilterPanel();
    void setupFavourites();
    // Reads favourites.txt again and marks the rows anew.
    void reloadFavourites();
    // The line over the empty table after a refresh of the favourites alone that found none.
    void showFavouritesState();
    void connectBuddies();
    // After each refresh: the buddies label and the notifications of buddies newly found.
    void showBuddies();
    void notify(const Notification &notification);
    // The statistics where they always were, or moved up to make room for the buddies line under them.
    void placeStatistics(bool withBuddies);
    std::chrono::steady_clock::time_point now() const;
    void updateWatch();
    // What a join needs from this window.
    JoinFrontEnd joinFrontEnd();
    void sortByArea(int area);
    void selectRowAt(int y);
    // Scrolls the table as little as needed to bring the row into sight.
    void showRow(int row);
    // Runs the popup item whose key was pressed; true when the key is a popup item's (enabled or not).
    bool popupShortcut(QKeyEvent *event);
    void setHover(const QString &text);
    void showModal(QWidget *window);
    void showMessageWindow();
    // The start-up step is done: the command line's link and the links handed over meanwhile are handled now.
    void startUpDone();
    // Links wait in m_pendingLinks (at most a few) until handleLinks may take them, one after the other.
    void queueLink(std::string text);
    void handleLinks();
    static void centreOnScreen(QWidget *window);

    TForm1Services m_services;
    ServerTable &m_table;
    MainWindowUi m_ui;
    TForm1Engine m_engine;
    std::unique_ptr<GameInstallations> m_installations;
    std::unique_ptr<GameLaunch> m_launch;
    // The join of a server asked for by address (a recent server, a link): no row has to hold it.
    std::unique_ptr<GameLaunch> m_addressLaunch;
    // Links wait here until the start-up step is done and while another link is being handled.
    std::deque<std::string> m_pendingLinks;
    bool m_startUpDone = false;
    bool m_handlingLinks = false;
    bool m_dragSelecting = false;
    // The nine direction toggles live for the run.
    ColumnSorter m_sorter;
    // The player list's follow-up counter, one for the program.
    int m_playerListFollowUps = 0;
    TForm2 *m_form2 = nullptr;
    TForm3 *m_form3 = nullptr;
    TForm4 *m_form4 = nullptr;
    TForm5 *m_form5 = nullptr;
    TForm6 *m_form6 = nullptr;
    // The favourites' addresses in lower case, as the rows are marked; read at start-up, each refresh and change.
    std::unordered_set<std::string> m_favourites;
    QLabel *m_noFavouritesNote = nullptr;
    // Made the first time the Options menu opens it.
    MasterServersWindow *m_masterServers = nullptr;
    std::vector<BuddySighting> m_buddiesOnline;
    // Tells the buddies newly found from those the refresh before saw.
    WatchTracker m_buddyTracker;
    BuddiesWindow *m_buddiesWindow = nullptr;
    ServerInfoWindow *m_serverInfoWindow = nullptr;
    bool m_serverInfoRunning = false;
    QTimer *m_watchTimer = nullptr;
    // The start of the watch's last refresh, or of the watch itself.
    std::chrono::steady_clock::time_point m_watchLast{};
};

} // namespace pelorix
