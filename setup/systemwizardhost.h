// The wizard's host in an installer process: the real checks of
// setup/utility.h.  A process without the wizard's window has no dialogs:
// a message counts as not confirmed, the running-program tip as "leave",
// the folder browser as cancelled (only a silent wizard starts there).
#pragma once

#include "setup/setupwizard.h"

class CSystemWizardHost : public IWizardHost {
public:
    bool IsSetupOlderThanInstalled() override;
    bool HasEnoughDiskSpace(const std::string& folder) override;
    pid_t FindMainProgram(const std::wstring& imageName) override;
    void AskProgramToQuit() override;
    bool CloseService() override;
    bool ShowMessage(const std::wstring& text, bool okCancel) override;
    int ShowCloseTip(pid_t pid, bool uninstall) override;
    bool BrowseFolder(std::string* folder) override;
    void OpenUrl(const std::string& url) override;

    // Asks the program to quit, then ends the process (ours, by pidfd) and
    // waits up to 2 s.
    void ForceCloseProgram(pid_t pid) override;
};
