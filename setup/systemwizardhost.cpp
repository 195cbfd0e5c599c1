/*
 * Connects the wizard's rules to the machine: checks and process control go to CUtility, web pages
 * to the platform's browser call, and the dialog methods give their fixed answer at once without
 * waiting.
 */
#include "setup/systemwizardhost.h"

#include "platform/process/process.h"
#include "setup/utility.h"

bool CSystemWizardHost::IsSetupOlderThanInstalled() {
    return CUtility::IsSetupOlderThanInstalled();
}

bool CSystemWizardHost::HasEnoughDiskSpace(const std::string& folder) {
    return CUtility::HasEnoughDiskSpace(folder);
}

pid_t CSystemWizardHost::FindMainProgram(const std::wstring& imageName) {
    return CUtility::FindMainProgramProcess(imageName, CUtility::GetInstallLocation());
}

void CSystemWizardHost::AskProgramToQuit() {
    CUtility::CloseMainWindow();
}

bool CSystemWizardHost::CloseService() {
    return CUtility::CloseService(kSetupServiceName);
}

bool CSystemWizardHost::ShowMessage(const std::wstring&, bool) {
    return false;
}

int CSystemWizardHost::ShowCloseTip(pid_t, bool) {
    return kCloseTipExit;
}

bool CSystemWizardHost::BrowseFolder(std::string*) {
    return false;
}

void CSystemWizardHost::OpenUrl(const std::string& url) {
    platform::OpenUrlInBrowser(url);
}

void CSystemWizardHost::ForceCloseProgram(pid_t pid) {
    // The result of the quit request is not used: the kill follows directly either way. The 2000
    // ms bound the wait after the kill, not the request before it.
    if (CUtility::IsMainWindowOpen(kSetupMainWindowClass)) CUtility::CloseMainWindow();
    CUtility::TerminateProcessById(pid, 2000);
}
