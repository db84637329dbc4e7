// The main window's filter panel: opened by FILTERS, stored and applied by its OK, and the player search.
#include "shell/widgets/MainWindow.h"

#include "core/Dialogs.h"
#include "platform/widgets/MoveGesture.h"
#include "shell/FilterSettings.h"
#include "shell/widgets/FilterPanel.h"
#include "shell/widgets/FormControls.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>

namespace pelorix
{

// Wires the FILTERS button and the panel's controls to the handlers below: sSpeedButton4 leads to
// Image8Click, which stores the panel, hides it and refreshes, while sSpeedButton3 leads to
// Image7Click, which only hides it.
void TForm1::connectFilterPanel()
{
    FilterPanel *panel = m_ui.Panel1;
    connect(m_ui.sSpeedButton10, &QAbstractButton::clicked, this, &TForm1::Image4Click);
    connect(panel->sSpeedButton4, &QAbstractButton::clicked, this, &TForm1::Image8Click);
    connect(panel->sSpeedButton3, &QAbstractButton::clicked, this, &TForm1::Image7Click);
    connect(panel->JvgCheckBox1, &QAbstractButton::clicked, this, &TForm1::JvgCheckBox1Click);
    connect(panel->JvgCheckBox3, &QAbstractButton::clicked, this, &TForm1::JvgCheckBox3Click);
    connect(panel->JvgCheckBox7, &QAbstractButton::clicked, this, &TForm1::JvgCheckBox7Click);
    connect(panel->Label4, &EventLabel::doubleClicked, this, &TForm1::Label4DblClick);
    connect(panel, &FilterPanel::clicked, this, &TForm1::Panel1Click);
    connect(panel, &FilterPanel::mousePressed, this, &TForm1::Panel1MouseDown);
    connect(panel->button_findplayer, &QAbstractButton::clicked, this, &TForm1::button_findplayerClick);
    // The refresh's final pass reads "Hide Non Accessible Servers" from the box, whatever changes it.
    connect(panel->JvgCheckBox2, &QAbstractButton::toggled, this, [this](bool checked) {
        if (m_engine.refresh)
            m_engine.refresh->setJvgCheckBox2(checked);
    });
}

void TForm1::Image4Click()
{
    FilterPanel *panel = m_ui.Panel1;
    // The panel is centred even when the check below returns and leaves it closed.
    CenterPanel(panel);
    // The name column is hidden while a refresh runs: no panel then.
    if (!m_table.column(Column::ListBox1_servername).visible)
        return;
    // Each opening reloads the controls from the settings, so edits left by closing through
    // Image7Click are dropped.
    panel->setState(LoadFilterPanelState(*m_services.settings));
    panel->show();
    panel->raise();
}

void TForm1::Image8Click()
{
    // The panel's state goes to the settings before the refresh starts, and a later Image4Click
    // reopens with these values.
    StoreFilterPanelState(*m_services.settings, m_ui.Panel1->state());
    m_ui.Panel1->hide();
    refresh_imageClick();
}

void TForm1::Image7Click()
{
    m_ui.Panel1->hide();
}

void TForm1::JvgCheckBox1Click()
{
    // Each of these checkbox handlers only enables or disables the control the box governs; that
    // control keeps its value either way.
    m_ui.Panel1->JvSpinEdit1->setEnabled(m_ui.Panel1->JvgCheckBox1->isChecked());
}

void TForm1::JvgCheckBox3Click()
{
    m_ui.Panel1->ComboBox1->setEnabled(m_ui.Panel1->JvgCheckBox3->isChecked());
}

void TForm1::JvgCheckBox7Click()
{
    m_ui.Panel1->ComboBox2->setEnabled(m_ui.Panel1->JvgCheckBox7->isChecked());
}

void TForm1::Label4DblClick()
{
    // The "Hide Non Accessible Servers" box is enabled only by this double click; nothing here
    // disables it again.
    m_ui.Panel1->JvgCheckBox2->setEnabled(true);
}

void TForm1::Panel1Click()
{
    m_ui.Panel1->raise();
}

void TForm1::Panel1MouseDown(QMouseEvent *event)
{
    // Only a left press starts dragging the panel; other buttons do nothing.
    if (event->button() == Qt::LeftButton)
        startMoveGesture(m_ui.Panel1, event->globalPosition().toPoint());
}

void TForm1::button_findplayerClick()
{
    // A cancelled prompt gives no value, which value_or turns into an empty name.
    const auto name = m_services.dialogs->prompt("Find player", "Name:", "", false);
    m_engine.refresh->SearchedPlayer = name.value_or(std::string());
    // An empty name clears the search without a refresh; any other name stores the panel state,
    // hides it and refreshes through Image8Click.
    if (!m_engine.refresh->SearchedPlayer.empty())
        Image8Click();
}

} // namespace pelorix
