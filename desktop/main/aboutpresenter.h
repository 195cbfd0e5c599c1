// The about dialog's rules, without a window: its routes, the version line
// and the pages its links open.  CAboutDlg (aboutdlg.h) shows what this
// decides; the tests drive it from tables.
#pragma once

#include <functional>
#include <string>

#include "desktop/window/routetable.h"

enum class AboutAction { Close, OpenOfficial, OpenLicense, OpenPrivacy };

// Every route of the about dialog.
const RouteTable<AboutAction>& AboutRoutes();

// The version line: format (the translated "Current version :v%s") with
// its first "%s" replaced by version, which may be empty.  The format is
// not handed to a printf-style formatter, so a translation cannot bring in
// conversions of its own.
std::wstring AboutVersionLine(const std::wstring& format, const std::wstring& version);

// The address a link opens (https, on the hosts of the build settings), or
// empty for an action that opens none.
std::string AboutPageOf(AboutAction action);
// The text of the maker's print-product link: its host and path, without
// the scheme.
std::wstring AboutOfficialText();

class CAboutPresenter {
public:
    // Opens a page in the browser (the program: CLoginUtil::OpenURL, which
    // adds the program's query keys and the sign-on ticket).
    using PageOpener = std::function<void(const std::wstring& url)>;
    explicit CAboutPresenter(PageOpener open);

    // What the dialog does after an action: stay open, or end with the end
    // code kEndCancel.
    enum class After { StayOpen, End };
    After Run(AboutAction action);

private:
    PageOpener m_open;
};
