#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QPlainTextEdit;

namespace pelorix
{

class PictureButton;

// The Buddies window: the names of buddies.txt, one a line, to edit. OK stores them as the list keeps names (each
// line a name, blanks at its ends dropped, bounded); Cancel leaves the file as it is.
class BuddiesWindow final : public QDialog
{
    Q_OBJECT

  public:
    explicit BuddiesWindow(std::string programFolder, QWidget *parent = nullptr);

    // Fills the box from the file.
    void FormShow();
    void OkClick();
    void CancelClick();

    QLabel *Label1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    // Says why OK did not store the names.
    QLabel *Label2 = nullptr;
    PictureButton *OkButton = nullptr;
    PictureButton *CancelButton = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    std::string m_programFolder;
    // The file was there and could not be read when the window opened: it is not written over.
    bool m_unreadable = false;
};

} // namespace pelorix
