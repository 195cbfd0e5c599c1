// The toolkit's start-up common to every program that shows windows, in
// this order: the application with the render factory, the translator
// manager, the resources with the system resources, the program's global UI
// definition, and the Chinese language pack ("lang_cn" of the resources)
// installed as the translator.  Two hooks let a program add its own steps
// where they belong: onCreated right after the application exists (its log,
// its tooltips), beforeDefinitions before the UI definition is loaded (the
// skin classes that the definition uses).  Made on the thread that will run
// the windows; the destructor removes the translator and the application.
#pragma once

#include <functional>
#include <string>

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/sresprovider.h"
#include "platform/soui/core/stranslator.h"

namespace SOUI {

struct SToolkitStartOptions {
    // The folder of resources.idx (required).
    std::string resourceFolder;
    // The application's window class name.
    std::wstring windowClass;
    // The global UI definition to load, e.g. L"uidef:xml_init".
    std::wstring definition;
    std::function<void(SApplication*)> onCreated;
    std::function<void(SApplication*)> beforeDefinitions;
};

class SToolkitStart {
public:
    explicit SToolkitStart(const SToolkitStartOptions& options);
    ~SToolkitStart();
    SToolkitStart(const SToolkitStart&) = delete;
    SToolkitStart& operator=(const SToolkitStart&) = delete;

    // Whether the resources and the UI definition loaded (no window can be
    // made without them).
    bool Ok() const { return m_ok; }
    // Whether the language pack was installed.
    bool Translated() const { return m_translated; }
    SApplication* App() const { return m_app; }

    // Whether the resources in resourceFolder carry the language pack that
    // a start installs, read from their index alone (no application, no
    // thread), so that a program can set up its process for the language
    // before any thread exists.
    static bool HasLanguagePack(const std::string& resourceFolder);

private:
    STranslator m_language;
    SAutoRefPtr<SResProviderFiles> m_resources;
    SApplication* m_app = nullptr;
    bool m_ok = false;
    bool m_translated = false;
};

}  // namespace SOUI
