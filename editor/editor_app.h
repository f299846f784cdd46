#pragma once

#include "base/base_model.h"
#include "editor/model/base_editor.h"
#include "ui/prompts.h"

#include <QString>

#include <memory>

namespace orvant {
class HelpViewerService;
}

namespace orvant::editor {

class TfrmAbout;
class TfrmInfo;
class TfrmMain;

// The base editor's start-up, shared by main.cpp and the tests: owns the open base, its
// editor (file, undo stack, list models) and the three windows, created once in the order main
// window, information dialog, about window. Needs a QApplication. Closing the main window ends the
// event loop; the other two windows never keep it running.
class EditorApp {
public:
    EditorApp();
    ~EditorApp();
    EditorApp(const EditorApp &) = delete;
    EditorApp &operator=(const EditorApp &) = delete;

    // Shows the main window; with a file name, opens that base as "Открыть базу" would.
    void start(const QString &fileName = QString());

    // Gives both the main window and the information dialog these prompts.
    void setPrompts(const orvant::Prompts &prompts);

    orvant::BaseDocument &document() { return m_document; }
    BaseEditor &baseEditor() { return m_editor; }
    TfrmMain *frmMain() const { return m_main.get(); }
    TfrmInfo *frmInfo() const { return m_info.get(); }
    TfrmAbout *frmAbout() const { return m_about.get(); }
    // The help viewer that shows the teacher's guide.
    HelpViewerService *help() const { return m_help.get(); }

private:
    orvant::BaseDocument m_document;
    BaseEditor m_editor{m_document};
    std::unique_ptr<TfrmMain> m_main;
    std::unique_ptr<TfrmInfo> m_info;
    std::unique_ptr<TfrmAbout> m_about;
    std::unique_ptr<HelpViewerService> m_help;
};

} // namespace orvant::editor
