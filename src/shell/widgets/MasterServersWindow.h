#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace pelorix
{

class Dialogs;
class PictureButton;
class SettingsStore;

// The master-list services the refresh asks, in order: one host[:port] a line, kept in master_hosts parted by
// blanks. No line at all means the build's default service.
class MasterServersWindow final : public QDialog
{
    Q_OBJECT

  public:
    MasterServersWindow(SettingsStore &settings, Dialogs &dialogs, QWidget *parent = nullptr);

    // Fills the lines from the stored setting.
    void FormShow();
    // OK: stores the lines and closes; a line that is no master is named and nothing is stored (the window stays).
    void okClick();
    void cancelClick();

    QLabel *Label1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    PictureButton *okButton = nullptr;
    PictureButton *cancelButton = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    SettingsStore &m_settings;
    Dialogs &m_dialogs;
};

} // namespace pelorix
