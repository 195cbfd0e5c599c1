#include "desktop/main/aboutpresenter.h"

#include <utility>

#include "common/buildsettings.h"
#include "common/textencoding.h"

const RouteTable<AboutAction>& AboutRoutes() {
    static const RouteTable<AboutAction> routes = {
        {kEventCommand, L"btn_close", AboutAction::Close},
        {kEventCommand, L"btn_official", AboutAction::OpenOfficial},
        {kEventCommand, L"license", AboutAction::OpenLicense},
        {kEventCommand, L"privacy", AboutAction::OpenPrivacy},
    };
    return routes;
}

std::wstring AboutVersionLine(const std::wstring& format, const std::wstring& version) {
    std::wstring line = format;
    const size_t at = line.find(L"%s");
    if (at != std::wstring::npos) line.replace(at, 2, version);
    return line;
}

namespace {

// The maker's pages lie on its own site (the host of the licence page); the
// privacy page is the same one the login window links to.
constexpr const char* kOfficialPath = "/dayin/";
constexpr const char* kLicencePath = "/agreement/zarixlicence.html";
constexpr const char* kPrivacyPath = "/agreement/zarixprivacy.html";

}  // namespace

std::string AboutPageOf(AboutAction action) {
    switch (action) {
        case AboutAction::OpenOfficial:
            return "https://" + BuildSettings::Get("licenceHost") + kOfficialPath;
        case AboutAction::OpenLicense:
            return "https://" + BuildSettings::Get("licenceHost") + kLicencePath;
        case AboutAction::OpenPrivacy:
            return "https://" + BuildSettings::Get("privacyHost") + kPrivacyPath;
        case AboutAction::Close:
            break;
    }
    return {};
}

std::wstring AboutOfficialText() {
    return Utf8ToWide(BuildSettings::Get("licenceHost") + kOfficialPath);
}

CAboutPresenter::CAboutPresenter(PageOpener open) : m_open(std::move(open)) {}

CAboutPresenter::After CAboutPresenter::Run(AboutAction action) {
    if (action == AboutAction::Close) return After::End;
    const std::string page = AboutPageOf(action);
    // The dialog stays open after a link: a second click opens it again.
    if (!page.empty() && m_open) m_open(Utf8ToWide(page));
    return After::StayOpen;
}
