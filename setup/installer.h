// What the installer host does with the wizard's answers: copies the built
// programs into the install folder, writes the entries the user ticked,
// installs the user service, records the installation, and on removal takes
// away exactly what its manifest lists.
//
// The manifest ("install-manifest.txt" in the install folder) has one line
// per thing made, in the order made: "file <path>", "dir <path>",
// "entry <path>" (a desktop entry), "service <name>", "record" (the install
// record of the file-store registry), "printer" (the virtual printer).  In a
// path, "%" and every control character are written as "%XX", so that no
// name can end a line and start another; a line that does not decode is
// ignored.  Removal runs it backwards and deletes only what lies where the
// installer puts things: a file really below the install folder (reached
// from it folder by folder, never through a link), the entry file in
// one of the entry folders; a folder (the install folder, one below it, one
// of its parents or of the entry folders' that the install made) goes only
// when it is empty, so files the installer did not put there stay.
#pragma once

#include <string>
#include <vector>

struct InstallRequest {
    std::string sourceDir;   // the built programs (every regular file and folder under it)
    std::string installDir;  // absolute
    std::wstring version;
    bool desktopShortcut = true;  // ~/Desktop entry
    bool menuEntry = true;        // applications-menu entry (quick launch)
    bool autoStart = true;        // autostart entry
    bool installService = true;   // "<dir>/ZarixPrinterService -install", then -start over an earlier one
    // Left out of the copy (file names in sourceDir's top level).
    std::vector<std::string> skipNames;
    // What must load from the install folder before the install counts as
    // done, so that an install never ends with a program that cannot start.
    // Each program (a file name in the install folder) is listed by the
    // dynamic loader that runs this process: every library it needs must be
    // found, and nothing of the program runs.  Each resource ("TYPE:NAME")
    // must be readable through the index of resourceFolder (below the install
    // folder).  An empty list checks nothing.
    std::vector<std::string> programsToLoad = {"ZarixPrinter", "ZarixPrinterService"};
    std::string resourceFolder = "resources";
    std::vector<std::string> resourcesToLoad = {"UIDEF:XML_INIT", "LAYOUT:XML_MAINWND", "translator:lang_cn"};
};

// Why an install failed: text for the standard error (with the names), and
// for a message in the user's language the step and the file it concerns.
struct InstallFailure {
    enum class Step {
        Other,               // a folder, file, entry, record or service could not be made
        ProgramCannotStart,  // a program or a resource of programsToLoad/resourcesToLoad
    };
    Step step = Step::Other;
    std::string subject;  // the file or folder
    std::string text;
};

class CInstaller {
public:
    // Called with the files copied so far and their count, for the progress.
    using Progress = void (*)(void* context, int done, int total);

    // True when everything asked for is in place and loads.  On a failure
    // *failure (when given) says what failed, and a first install into the
    // folder is taken away again; over an earlier install the manifest
    // lists what was made.  A folder RefusedFolder refuses makes nothing.
    static bool Install(const InstallRequest& request, Progress progress = nullptr, void* context = nullptr,
                        InstallFailure* failure = nullptr);
    // Why an install folder cannot be used, or empty: it must be absolute,
    // UTF-8 text and hold no control character; the service's program must lie where
    // the service manager runs it, so with the service no quote or
    // backslash either.
    static std::string RefusedFolder(const std::string& installDir, bool withService);
    // Removes what the manifest of installDir lists; true when all of it is
    // gone.  A manifest that is not a regular file (a link, a FIFO) is not
    // read: false, and nothing is removed.
    static bool Uninstall(const std::string& installDir);

    static std::string ManifestPath(const std::string& installDir);
    // Appends a line made by the host itself ("printer" for the virtual
    // printer's queue), and asks whether the manifest holds such a line.
    static bool AddToManifest(const std::string& installDir, const std::string& kind);
    static bool ManifestHas(const std::string& installDir, const std::string& kind);
    // Default install folder: /opt/ZarixPrinter for root, else
    // $XDG_DATA_HOME/ZarixPrinter (~/.local/share/ZarixPrinter).
    static std::string DefaultInstallDir();
    // Folders of the entries ($HOME/Desktop, $XDG_DATA_HOME/applications,
    // $XDG_CONFIG_HOME/autostart).
    static std::string DesktopDir();
    static std::string MenuDir();
    static std::string AutostartDir();
};
