#include "editor/editor_app.h"

#include "editor/about.h"
#include "editor/info.h"
#include "editor/main_window.h"
#include "ui/help_viewer.h"
#include "ui/windows_fonts.h"

namespace orvant::editor {

EditorApp::EditorApp()
    : m_main(std::make_unique<TfrmMain>(m_editor))
    , m_info(std::make_unique<TfrmInfo>(m_document))
    , m_about(std::make_unique<TfrmAbout>())
    , m_help(std::make_unique<HelpViewerService>(m_main.get())) {
    // The windows name their stand-in faces themselves; the texts of bases find them here.
    orvant::installFontSubstitutes();
    m_info->setAttribute(Qt::WA_QuitOnClose, false);
    m_about->setAttribute(Qt::WA_QuitOnClose, false);
    m_main->setInfoWindow(m_info.get());
    m_main->setAboutWindow(m_about.get());
    m_main->setHelp(m_help.get());
    QObject::connect(m_info.get(), &TfrmInfo::headerAccepted, m_main.get(),
                     &TfrmMain::headerAccepted);
}

// The windows go before the base they work on.
EditorApp::~EditorApp() {
    m_about.reset();
    m_info.reset();
    m_main.reset();
    m_help.reset();
}

void EditorApp::setPrompts(const orvant::Prompts &prompts) {
    m_main->setPrompts(prompts);
    m_info->setPrompts(prompts);
}

void EditorApp::start(const QString &fileName) {
    m_main->show();
    if (!fileName.isEmpty())
        m_main->openBase(fileName);
}

} // namespace orvant::editor
