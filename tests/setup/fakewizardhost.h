// The wizard's host for tests: everything the wizard asks of the world,
// scripted, and what it did, recorded.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "setup/setupwizard.h"

// Answers the wizard from fields a test sets beforehand, and keeps counts and copies of its calls
// to check afterwards. The close steps share programPid: a quit request, a force answer to the tip
// or a forced close can set it to 0, after which FindMainProgram reports no program.
struct FakeHost : IWizardHost {
    std::mutex lock;
    bool older = false;
    bool enoughSpace = true;
    pid_t programPid = 0;  // the running program; 0: not running
    bool programQuitsWhenAsked = false;
    bool programEndsOnForce = true;
    std::deque<int> tipAnswers;  // kCloseTip*; empty: exit
    bool messageAnswer = true;
    std::string browsed;
    std::vector<std::wstring> messages;
    std::vector<std::string> urls;
    std::vector<bool> tipUninstall;
    int serviceStops = 0;
    int quitRequests = 0;
    int forcedCloses = 0;

    bool IsSetupOlderThanInstalled() override { return older; }
    bool HasEnoughDiskSpace(const std::string&) override { return enoughSpace; }
    pid_t FindMainProgram(const std::wstring&) override {
        std::lock_guard<std::mutex> l(lock);
        return programPid;
    }
    void AskProgramToQuit() override {
        std::lock_guard<std::mutex> l(lock);
        // Counted even if the program ignores the request; programPid then stays set.
        ++quitRequests;
        if (programQuitsWhenAsked) programPid = 0;
    }
    bool CloseService() override {
        ++serviceStops;
        return true;
    }
    bool ShowMessage(const std::wstring& text, bool) override {
        messages.push_back(text);
        return messageAnswer;
    }
    int ShowCloseTip(pid_t, bool uninstall) override {
        tipUninstall.push_back(uninstall);
        // Answers are used up front to back: with a single kCloseTipForce queued, the first call
        // returns it and the second kCloseTipExit.
        int answer = kCloseTipExit;
        if (!tipAnswers.empty()) {
            answer = tipAnswers.front();
            tipAnswers.pop_front();
        }
        // A force answer ends the program here without raising forcedCloses, which counts
        // ForceCloseProgram calls only.
        if (answer == kCloseTipForce && programEndsOnForce) programPid = 0;
        return answer;
    }
    void ForceCloseProgram(pid_t) override {
        std::lock_guard<std::mutex> l(lock);
        ++forcedCloses;
        if (programEndsOnForce) programPid = 0;
    }
    bool BrowseFolder(std::string* folder) override {
        *folder = browsed;
        // With browsed empty the result is false, but *folder has been emptied too.
        return !browsed.empty();
    }
    void OpenUrl(const std::string& url) override { urls.push_back(url); }
};
