// What the installer host does with the wizard's answers: copies the built
// programs into the install folder, writes the entries the user ticked,
// installs the user service, records the installation, and on removal takes
// away exactly what its manifest lists.
//
// The manifest ("install-manifest.txt" in the install folder) has one line
// per thing made, in the order made: "file <path>", "dir <path>",
// "entry <path>" (a desktop entry), "service <name>", "record" (the install
// record of the file-store registry), "printer" (the virtual printer).  Removal runs it backwards; a folder
// goes only when it is empty, so files the installer did not put there stay.
// Paths never hold a line break (such source names are refused).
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
    bool installService = true;   // "<dir>/ZarixPrinterService -install"
    // Left out of the copy (file names in sourceDir's top level).
    std::vector<std::string> skipNames;
};

class CInstaller {
public:
    // Called with the files copied so far and their count, for the progress.
    using Progress = void (*)(void* context, int done, int total);

    // True when everything asked for is in place; the manifest lists what
    // was made either way.
    static bool Install(const InstallRequest& request, Progress progress = nullptr, void* context = nullptr);
    // Removes what the manifest of installDir lists; true when all of it is
    // gone.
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
