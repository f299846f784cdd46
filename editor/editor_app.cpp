#include "editor_app.h"

#include "about.h"
#include "info.h"
#include "main_window.h"
#include "windows_fonts.h"

namespace editor {

EditorApp::EditorApp()
    : m_main(std::make_unique<TfrmMain>(m_document))
    , m_info(std::make_unique<TfrmInfo>(m_document))
    , m_about(std::make_unique<TfrmAbout>()) {
    // The windows name their stand-in faces themselves; the texts of bases find them here.
    orvant::InstallFontSubstitutes();
    m_info->setAttribute(Qt::WA_QuitOnClose, false);
    m_about->setAttribute(Qt::WA_QuitOnClose, false);
    m_main->setInfoWindow(m_info.get());
    m_main->setAboutWindow(m_about.get());
}

// The windows go before the base they work on.
EditorApp::~EditorApp() {
    m_about.reset();
    m_info.reset();
    m_main.reset();
}

void EditorApp::setPrompts(const EditorPrompts &prompts) {
    m_main->setPrompts(prompts);
    m_info->setPrompts(prompts);
}

void EditorApp::start(const QString &fileName) {
    m_main->show();
    if (!fileName.isEmpty())
        m_main->openBase(fileName);
}

} // namespace editor
