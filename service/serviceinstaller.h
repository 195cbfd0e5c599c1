// The service program's command line and its installer.
//
// One program, two faces: started by the service manager without a switch it
// runs the service (CRunService on CServiceBase); started with a switch it
// installs, re-points, starts, or stops and removes that same service, prints
// its progress to standard output and ends with status 0, or 1 when an
// install or a re-pointing it was asked for failed.
//
// The service is the systemd user unit "ZarixPrinterService.service" of the
// user who installs it (platform/service): Type=notify, ExecStart the
// program's full path (quoted), restarted 30 s after a failure at most three
// times a day, enabled for the user's session (WantedBy=default.target).
// Only that user controls it; the interactive type, the system account and
// the access entry for everyone have no counterpart.
#pragma once

#include <cstdint>
#include <string>

#include "platform/service/servicemanager.h"

// The service's name (also the unit's name and the journal identifier),
// display name and description.
inline constexpr const char* kServiceName = "ZarixPrinterService";
inline constexpr const wchar_t* kServiceNameW = L"ZarixPrinterService";
inline constexpr const char* kServiceDisplayName = "岚柯智慧打印共享服务";
inline constexpr const char* kServiceDescription =
    "岚柯智慧打印服务，执行打印任务。如果停止此服务，用户将无法使用共享打印服务。";

// What argv[1] asks for: no switch (or a word without "-" or "/") runs the
// service; "install", "uninstall" and "start" after "-" or "/", in any case,
// are the commands; any other switch does nothing.
enum class ServiceCommand { Run, Install, Uninstall, Start, Unknown };
ServiceCommand ParseServiceCommand(int argc, const char* const* argv);

// The unit's configuration for a program file.
platform::ServiceConfig ServiceUnitConfig(const std::string& program);

// The install command: true when it ran InstallService (the service did not
// exist, or the manager could not be asked); false when the service exists,
// after re-pointing it when argv[2] is "-<path>" or "/<path>".  *failed
// (when given) tells whether that install or re-pointing failed.
bool install(int argc, char** argv, bool* failed = nullptr);
// Installs the unit for this program and starts it; reports by printing and
// logging; true when the unit is installed (a failed start is only logged).
bool InstallService();
// Points the installed service at another program file; true when the unit
// names it afterwards.
bool UpdateServiceBinaryPath(const std::string& path);
// Stops the service (printing the progress), then disables and removes it.
void UninstallService();
// Starts the existing service and waits until it runs; true when it runs.
bool StartExistingService();

// One step of waiting for a requested start.  queried: the state could be
// read; sawPending: a start-pending state was read before (updated here).
enum class StartWait { Continue, Succeeded, Failed };
StartWait StartWaitStep(bool queried, platform::ServiceState state, bool* sawPending, int64_t elapsedMs);
// How long the start command waits at most, and how often it looks.
inline constexpr int64_t kStartWaitLimitMs = 120000;
inline constexpr int kStartPollMs = 200;
