#include "platform/widgets/QtDesktop.h"

#include "platform/ShellOpen.h"

#include <QApplication>

namespace pelorix
{

bool QtDesktop::shellOpen(const std::string &file, const std::string &parameters, const std::string &folder)
{
    return ShellOpen(file, parameters, folder);
}

void QtDesktop::beep()
{
    QApplication::beep();
}

void QtDesktop::endInOrder()
{
    // exit(), not quit(): quit() asks the windows to close, and the main window answers that with the quit window.
    QCoreApplication::exit(0);
}

} // namespace pelorix
