#pragma once

#include "base/base_model.h"
#include "journal/published_bases.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace orvant {
class JournalThreadProxy;
}

namespace orvant::tester {

class PublishedTests;
class TfrmMain;

// "Открыть тест из журнала": the tests open now for this station's group, as its
// PublishedTests lists them; "Открыть" reads the chosen one into memory and hands it to the
// opener. Hidden when closed, never destroyed.
class TfrmOpenPublished : public QDialog {
    Q_OBJECT
public:
    // Takes the base read and its publication; returns whether it was opened (the window then
    // closes). Not owned: tests.
    using Opener = std::function<bool(orvant::BaseDocument &&, const orvant::PublishedBase &)>;
    TfrmOpenPublished(PublishedTests *tests, QWidget *parent = nullptr);

    void setOpener(Opener opener) { m_opener = std::move(opener); }
    PublishedTests *tests() const { return m_tests; }
    // Shows the window and reads the list again.
    void showAndRefresh();

    void btnOpenPublishedClick();
    void btnRefreshPublishedClick();

private:
    void showList(const orvant::Status &status);
    void showOpened(const orvant::Status &status);
    void showBusy(bool busy);
    void updateButtons();

    PublishedTests *m_tests;
    Opener m_opener;
    QLabel *m_where = nullptr;
    QTreeWidget *m_list = nullptr;
    QLabel *m_state = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_refresh = nullptr;
};

// Gives main its "Файл → Открыть тест из журнала…" over journal's location and group: the
// list model and its window, children of main, made now. Returns the window.
TfrmOpenPublished *attachPublishedTests(TfrmMain *main, JournalThreadProxy *journal);

} // namespace orvant::tester
