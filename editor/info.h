#pragma once

#include "base/base_model.h"
#include "ui/prompts.h"

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableWidget;
namespace orvant::editor {

class UpDown;

// The base information dialog: edits the header of the open base. Its controls hold the
// values being edited; they reach document.Header only through "Принять". Shown without
// blocking the main window; closing it only hides it.
class TfrmInfo : public QWidget {
    Q_OBJECT

public:
    // document (not owned) must outlive the dialog.
    explicit TfrmInfo(orvant::BaseDocument &document, QWidget *parent = nullptr);

    // Puts every field of the header into the controls, each brought into its control's range;
    // the header itself keeps the stored values. The dialog is not shown.
    void fillFromHeader();
    // Puts back the values the dialog shows at start, as for a base whose header was never
    // set. The dialog is not shown.
    void showDefaults();
    // Shows the dialog, or brings it to the front when it is open.
    void showInfo();
    void setPrompts(orvant::Prompts prompts) { m_prompts = std::move(prompts); }

    // The scale caption shown under the track bar for a position from 2 to 10.
    static QString scaleCaption(int position);

signals:
    // "Принять" has put the dialog's values into the header.
    void headerAccepted();

public slots:
    void trackBallSysChange();
    void checkShuffleClick();
    void btnOkClick();
    void btnCancelClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();

    orvant::BaseDocument &m_document;
    orvant::Prompts m_prompts;
    QTableWidget *sgridInfo;
    QSlider *trackBallSys;
    QLabel *staticText;
    QLabel *Label1;
    QLabel *staticTextValidBall;
    UpDown *updownValidBall;
    QLabel *staticMin;
    UpDown *UpDownTimeAllMin;
    QLabel *staticSec;
    UpDown *UpDownTimeAllSec;
    QLabel *StaticOne;
    UpDown *UpDownTimeOne;
    QCheckBox *checkShuffle;
    QLabel *staticUsedQuestsNum;
    UpDown *UpDownUsedQuestsNum;
    QLineEdit *editHelpFileName;
    QPushButton *btnCancel;
    QPushButton *btnOk;
};

} // namespace orvant::editor
