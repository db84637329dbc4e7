#pragma once

#include "platform/CountryLookup.h"
#include "view/ServerInfo.h"

#include <QDialog>

#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;

namespace pelorix
{

class PictureButton;

// What a server says of itself: every key and value of its reply, a line each, in the reply's order, and the country
// of its address beneath. Created once by the main window and reused; not modal.
class ServerInfoWindow final : public QDialog
{
    Q_OBJECT

  public:
    explicit ServerInfoWindow(QWidget *parent = nullptr);

    // The server being asked, while the question runs.
    void showAsking(const std::string &server, const std::string &address);
    // The answer: none when the address has no port number (portError says why).
    void showInfo(const std::optional<ServerInfo> &info, const std::string &portError,
                  const std::optional<Country> &country);

    // The server's name and address.
    QLabel *Label1 = nullptr;
    // The keys and values, "KEY<TAB>VALUE" a line, or why there are none.
    QPlainTextEdit *Memo1 = nullptr;
    // "Country: NAME (CODE)", or that none is known.
    QLabel *Label2 = nullptr;
    PictureButton *CloseButton = nullptr;
};

} // namespace pelorix
