/*
 * Starts the program: answers the print-only options, then creates the application, claims the
 * single running copy and turns termination signals into an orderly end of the event loop. It then
 * builds the services the forms use (dialogs, event pump, settings, processes, desktop, notifier,
 * country lookup) as locals of main, declared before the forms so they outlive them. Once the
 * forms have started, the dialogs get the main window as parent, hand-overs from later runs are
 * connected and delivered, and the window is shown before the event loop runs.
 */
#include "core/MasterHost.h"
#include "core/SettingsStore.h"
#include "platform/GameProcesses.h"
#include "platform/ProgramFolder.h"
#include "platform/QuitSignals.h"
#include "platform/ShellOpen.h"
#include "platform/dbus/DbusNotifier.h"
#include "platform/location/LibLocCountryLookup.h"
#include "platform/widgets/QtDesktop.h"
#include "platform/widgets/SingleInstance.h"
#include "shell/VersionCheck.h"
#include "shell/widgets/Artwork.h"
#include "shell/widgets/Forms.h"
#include "shell/widgets/QtDialogs.h"
#include "shell/widgets/QtEventPump.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{

// The manual page is made from this text (help2man), so it says everything the page should.
const char *const kHelp = R"(Usage: pelorix [safe | LINK]

The server browser for VEKTA 4 and its expansion: every public game server in one table, filtered
and sorted, with its players, a wait for a free slot, and a join that starts the game through Wine.
The server addresses come from the master-list service; when it cannot be reached, the last list
received (cache.dat) is used. Every server is then asked for its status over UDP.

Only one copy of an executable runs at a time: starting it again brings the running window to the
front, hands over the arguments and ends with status 0. The window ends on QUIT and YES, and in
order on SIGTERM, SIGINT or SIGHUP.

A join link (vekta4://HOST[:PORT], PORT the join port, 10480 when left out) is handled by the
running window, or by this one once its start-up is done: it asks that server for its status and
then asks "Join NAME at HOST:PORT?"; only Yes joins. A bad link is refused with a message.

Options:
  safe              store the setting "ignoreping" as 1 (in any letter case)
  LINK              join the server of a vekta4:// link after asking (see above)
  -h, --help        print this text and exit
  --version         print the version and exit

Files:
  ${XDG_CONFIG_HOME:-~/.config}/PELORIX/PELORIX.reg
                    the settings, a REGEDIT4 text file (pelorix-cli settings reads and
                    writes it)
  FOLDER/cache.dat  the last server list received, used while the service cannot be
                    reached
  FOLDER/white_list.txt
                    when it exists, only the servers it lists (one host:port a line) are
                    shown
  FOLDER/buddies.txt
                    the buddies, one name a line (Options, Buddies...): the window
                    counts them after each refresh and notifies when one comes online
  FOLDER/install.exe
                    the installer last downloaded (About box, update offer)
  FOLDER/maps/MAP.jpg, SHARE/maps/MAP.jpg
                    the picture of the selected server's map, from the program folder
                    first; none.jpg when there is none
  cr.data           an optional Windows cursor file in the working folder

  FOLDER, the program folder, is $PELORIX_HOME when it is set; for an installed copy (the
  executable in a bin folder beside share/pelorix) ${XDG_DATA_HOME:-~/.local/share}/pelorix,
  created at the first start; otherwise the executable's own folder. It must be writable, or the
  program says it needs administrator rights and ends. SHARE is the installed share/pelorix.

Environment:
  PELORIX_HOME      the program folder
  PELORIX_MASTER_HOST
                    host:port of the master-list service (default: @MASTER_HOST@)
  PELORIX_WINE      the command that runs the game's Windows executables (default: wine)
  PELORIX_BROWSER   the command that opens the home page (default: xdg-open)
)";

// The arguments that only print: answered before any window or display is needed.
bool printsOnly(int argc, char **argv, int &status)
{
    // Only argv[1] is read, so "safe --help" starts the window instead of printing.
    if (argc < 2)
        return false;
    const char *first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        std::string help = kHelp;
        const std::string placeholder = "@MASTER_HOST@";
        // The default master host takes the placeholder's place, so the printed text names the
        // value this build uses.
        help.replace(help.find(placeholder), placeholder.size(), pelorix::DefaultMasterHost());
        std::fputs(help.c_str(), stdout);
        status = 0;
        return true;
    }
    if (std::strcmp(first, "--version") == 0) {
        // The version string is printed from its second character on.
        std::printf("pelorix %s\n", pelorix::ProgramVersion + 1);
        status = 0;
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    using namespace pelorix;

    // status is set only when printsOnly returns true, and its scope ends with this if.
    if (int status = 0; printsOnly(argc, argv, status))
        return status;

    // QApplication may remove the options Qt itself recognizes, so the arguments handed on below
    // are read from QApplication::arguments().
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelorix"));
    QApplication::setDesktopFileName(QStringLiteral(PELORIX_APP_ID));
    QApplication::setWindowIcon(programIcon());

    // One copy per executable: a later run hands its arguments to the first and ends at once.
    SingleInstance instance;
    // The claim comes before the settings store and the windows are made, so a secondary run
    // creates neither.
    if (instance.claim(QApplication::arguments()) == SingleInstance::Role::Secondary)
        return 0;

    // A signal ends the event loop in order. exit(), not quit(): quit() asks the windows to close, and the
    // main window answers a close request with the quit window.
    QuitSignals quitSignals;
    bool quitRequested = false;
    std::unique_ptr<QSocketNotifier> quitNotifier;
    // Without an active signal source no notifier is made and quitRequested stays false.
    if (quitSignals.active()) {
        quitNotifier = std::make_unique<QSocketNotifier>(quitSignals.fd(), QSocketNotifier::Read);
        QObject::connect(quitNotifier.get(), &QSocketNotifier::activated, [&quitSignals, &quitRequested] {
            quitSignals.take();
            // The flag outlives this call: a signal handled while the forms start up is seen by
            // the check after them.
            quitRequested = true;
            QCoreApplication::exit(0);
        });
    }

    // Created before the services and forms; as earlier locals they are destroyed only after the
    // forms.
    QtDialogs dialogs;
    QtEventPump pump;
    SettingsStore settings(SettingsStore::defaultPath());

    // The program and shared folders are the FOLDER and SHARE of the help text.
    const ProgramLocation location = currentProgramLocation();
    TForm1Services services;
    services.dialogs = &dialogs;
    services.pump = &pump;
    services.settings = &settings;
    SystemGameProcesses processes;
    QtDesktop desktop;
    services.processes = &processes;
    services.desktop = &desktop;
    services.programFolder = location.folder;
    services.sharedFolder = location.sharedFolder;
    services.executableFileName = ExecutableFileName();
    // mid(1) drops the program name, leaving only the user's arguments, such as safe or a join
    // link.
    services.arguments = QApplication::arguments().mid(1);
    DbusNotifierOptions notifierOptions;
    // The same desktop entry as the application's desktop file name set above.
    notifierOptions.desktopEntry = QStringLiteral(PELORIX_APP_ID);
    DbusNotifier notifier(notifierOptions);
    services.notifier = &notifier;
    const LibLocCountryLookup countries;
    services.countries = &countries;

    // The services are moved into the forms; the pointers in them stay valid because every object
    // they point to is a local declared before forms.
    Forms forms(std::move(services));
    // A signal during start-up ends the run here: exec() would forget the request.
    if (!forms.started() || quitRequested)
        return 0;
    // Only now does the main window exist to be the dialogs' parent.
    dialogs.setParent(forms.Form1());
    // A later run comes to the front here, and a join link it was given is handled as this run's own would be.
    QObject::connect(&instance, &SingleInstance::activationRequested, forms.Form1(), &TForm1::handOver);
    // Called after the connect, so whatever it delivers reaches handOver.
    instance.deliverActivations();
    // Shown last, once signals, dialogs and hand-over are wired.
    forms.Form1()->show();
    // exec's return is the exit status; a quit signal makes it 0 through exit(0).
    return QApplication::exec();
}
