// The update thread against the local cloud's update service, whose
// installers are signed with a key of its own that the client's settings
// name as the maker's key: the query by who asked and what the service
// answers, the download with its repeats, every forged or damaged installer
// refused, a cancelled download, and the installer started only when it is
// still the verified file, with its arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "common/buildsettings.h"
#include "common/inifile.h"
#include "common/md5.h"
#include "common/textencoding.h"
#include "desktop/update/updatesetup.h"
#include "desktop/update/updatethread.h"
#include "platform/process/process.h"
#include "tests/platform/process/noexecmemfd.h"
#include "tests/support/capturelog.h"
#include "tests/support/localcloud.h"
#include "tests/support/poll.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::LocalCloud;
using testsupport::TempDir;

// What the thread reported, in order.
struct RecordingSink : IUpdateSink {
    struct Result {
        bool replied = false;  // a reply (not the failure null)
        int code = -1;
        update_info offer;
    };
    void OnUpdateResult(const ResObjStruct<update_info>* reply) override {
        std::lock_guard<std::mutex> lock(mutex);
        Result r;
        if (reply) {
            r.replied = true;
            r.code = reply->ret;
            r.offer = reply->data;
        }
        results.push_back(r);
        changed.notify_all();
    }
    void OnUpdateProgress(int percent) override {
        std::lock_guard<std::mutex> lock(mutex);
        progress.push_back(percent);
    }
    void OnUpdateDownloaded(bool ok, int failure) override {
        std::lock_guard<std::mutex> lock(mutex);
        downloads.emplace_back(ok, failure);
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Result> results;
    std::vector<int> progress;
    std::vector<std::pair<bool, int>> downloads;
};

class UpdateCloudTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        cloud = new LocalCloud();
        std::string error;
        ASSERT_TRUE(cloud->Start(&error)) << error;
        settingsDir = new TempDir("update-settings");
        Json::Value settings = cloud->ClientSettings();
        settings["updateHost"] = cloud->Host("update");
        settings["signingPublicKey"] = cloud->AdminJson("GET", "/admin/update")["publicKey"];
        Json::StreamWriterBuilder w;
        const std::string file = settingsDir->Write("settings.json", Json::writeString(w, settings));
        setenv("ZARIX_SETTINGS", file.c_str(), 1);
        BuildSettings::Reload();
    }
    static void TearDownTestSuite() {
        delete cloud;
        cloud = nullptr;
        delete settingsDir;
        settingsDir = nullptr;
        unsetenv("ZARIX_SETTINGS");
        BuildSettings::Reload();
    }

    void SetUp() override {
        ASSERT_TRUE(cloud->Reset());
        ::chmod(folder.path().c_str(), 0700);
        sink = std::make_shared<RecordingSink>();
    }

    UpdateThreadOptions Options() const {
        UpdateThreadOptions o;
        o.host = cloud->Host("update");
        o.version = "1.0.0.2";
        o.channel = "ag 7/x";
        o.updateDir = folder.W() + L"/";
        o.settingsIni = folder.W("Settings.ini");
        o.http.caFile = cloud->CaFile();
        o.http.connectTo = cloud->ConnectTo();
        o.retryPauseMs = 5;
        return o;
    }

    // Configures the service's offer; answers the reply.
    Json::Value Offer(Json::Value spec) const {
        std::string error;
        Json::Value reply = cloud->AdminJson("POST", "/admin/update", spec, &error);
        EXPECT_FALSE(reply.isNull()) << error;
        return reply;
    }

    std::shared_ptr<CUpdateThread> Run(int mode, bool user, const update_info& offer = update_info()) {
        auto thread = std::make_shared<CUpdateThread>(Options(), sink);
        thread->SetMode(mode);
        thread->SetUserInitiated(user);
        thread->SetAutomatic(!user);
        thread->SetOffer(offer);
        EXPECT_TRUE(thread->Start());
        EXPECT_TRUE(thread->WaitFinished(std::chrono::seconds(60)));
        return thread;
    }

    // The offer as the client reads it from the query.
    update_info QueryOffer() {
        Run(CUpdateThread::kQuery, true);
        EXPECT_EQ(sink->results.size(), 1u);
        update_info offer = sink->results.empty() ? update_info() : sink->results.back().offer;
        sink = std::make_shared<RecordingSink>();
        return offer;
    }

    std::pair<bool, int> Download(const update_info& offer) {
        Run(CUpdateThread::kDownload, true, offer);
        EXPECT_EQ(sink->downloads.size(), 1u);
        return sink->downloads.empty() ? std::make_pair(false, -1) : sink->downloads.back();
    }

    // A forced update whose installer holds installer, offered and
    // downloaded as the client does; whether the download succeeded.
    bool DownloadForced(const std::string& installer) {
        Json::Value spec;
        spec["mode"] = "forced";
        spec["installer"] = installer;
        Offer(spec);
        return Download(QueryOffer()).first;
    }

    int Downloads() const {
        return static_cast<int>(cloud->Requests("update", "/download/zarix-setup").size());
    }
    bool Exists(const std::string& name) const { return ::access(folder.File(name).c_str(), F_OK) == 0; }

    static inline LocalCloud* cloud = nullptr;
    static inline TempDir* settingsDir = nullptr;
    TempDir folder{"update-folder"};
    std::shared_ptr<RecordingSink> sink;
};

// A stand-in installer: writes its arguments into the file named by
// ZARIX_TEST_SETUP_OUT.
const char* kStandIn = "#!/bin/sh\necho \"$@\" > \"$ZARIX_TEST_SETUP_OUT\"\n";

bool WaitForFile(const std::string& path, int ms = 10000) {
    for (int i = 0; i < ms / 10; ++i) {
        std::ifstream in(path);
        std::string line;
        if (in && std::getline(in, line)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(UpdateCloudTest, QueryReportsByWhoAskedAndWhatTheServiceAnswered) {
    struct Row {
        const char* label;
        const char* mode;
        bool user;
        std::optional<int> reported;    // the code reported, or nothing
        const char* version = nullptr;  // the version offered, when not the service's
    } rows[] = {
        {"no update, asked by the user", "none", true, 8000},
        {"no update, automatic", "none", false, std::nullopt},
        {"offer, automatic", "optional", false, 0},
        {"forced offer, asked by the user", "forced", true, 0},
        {"service error, asked by the user", "error", true, 503},
        {"service error, automatic", "error", false, std::nullopt},
        // The version running (1.0.0.2) or an older one is no update.
        {"same version offered, asked by the user", "forced", true, 8000, "1.0.0.2"},
        {"same version offered, automatic", "optional", false, std::nullopt, "1.0.0.2"},
        {"older version offered, automatic", "forced", false, std::nullopt, "1.0.0.1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Json::Value spec;
        spec["mode"] = row.mode;
        if (row.version) spec["version"] = row.version;
        if (std::string(row.mode) == "error") spec["code"] = 503;
        Offer(spec);
        sink = std::make_shared<RecordingSink>();
        Run(CUpdateThread::kQuery, row.user);
        if (!row.reported) {
            EXPECT_TRUE(sink->results.empty());
            continue;
        }
        ASSERT_EQ(sink->results.size(), 1u);
        EXPECT_TRUE(sink->results[0].replied);
        EXPECT_EQ(sink->results[0].code, *row.reported);
        if (*row.reported == 0) {
            EXPECT_EQ(sink->results[0].offer.IsForced(), std::string(row.mode) == "forced");
            EXPECT_EQ(sink->results[0].offer.version, L"9.9.9.9");
        }
    }
    // Version and channel travel percent-encoded; no credential goes along.
    Json::Value requests = cloud->Requests("update", "/v1/api/software/upgrade/printer");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0]["query"].asString(), "version=1.0.0.2&channel=ag%207%2Fx");
    for (const auto& h : requests[0]["headers"]) {
        EXPECT_NE(h[0].asString(), "token");
        EXPECT_NE(h[0].asString(), "appKey");
    }
    EXPECT_FALSE(CIniFile::GetString(folder.W("Settings.ini"), L"Settings", L"UpdateCheck").empty());
}

TEST_F(UpdateCloudTest, AFailedQueryReachesOnlyAUserCheck) {
    ASSERT_TRUE(cloud->Script(LocalCloud::ScriptDrop("update", "/v1/api/software/upgrade/printer", 2)));
    Run(CUpdateThread::kQuery, false);
    EXPECT_TRUE(sink->results.empty());
    Run(CUpdateThread::kQuery, true);
    ASSERT_EQ(sink->results.size(), 1u);
    EXPECT_FALSE(sink->results[0].replied);
}

TEST_F(UpdateCloudTest, AnOfferIsDownloadedVerifiedAndPutInPlace) {
    Json::Value spec;
    spec["mode"] = "optional";
    spec["installer"] = kStandIn;
    Offer(spec);
    update_info offer = QueryOffer();
    // The checksum's letter case does not matter.
    offer.md5 = SOUI::SStringW(SOUI::Utf8ToWide(Md5Hex(kStandIn)).c_str()).MakeUpper();
    const auto result = Download(offer);
    EXPECT_TRUE(result.first);
    EXPECT_FALSE(sink->progress.empty());
    EXPECT_EQ(sink->progress.back(), 100);
    EXPECT_EQ(testsupport::ReadFile(folder.File("zarix-setup")), kStandIn);
    struct stat st {};
    ASSERT_EQ(::stat(folder.File("zarix-setup").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(Exists("zarix-setup.sig"));
    EXPECT_FALSE(Exists("zarix-setup.tmp"));
    EXPECT_TRUE(IsInstallerTrusted(folder.W() + L"/", offer.md5.str()));

    // A second download of the same offer uses the verified file.
    cloud->ClearRequests();
    sink = std::make_shared<RecordingSink>();
    EXPECT_TRUE(Download(offer).first);
    EXPECT_EQ(Downloads(), 0);
}

TEST_F(UpdateCloudTest, DownloadRepeatsTwiceAndGivesUpAfterThree) {
    Json::Value spec;
    spec["mode"] = "optional";
    Offer(spec);
    const update_info offer = QueryOffer();

    ASSERT_TRUE(cloud->Script(LocalCloud::ScriptDrop("update", "/download/zarix-setup", 2)));
    EXPECT_TRUE(Download(offer).first);
    EXPECT_EQ(Downloads(), 3);

    ::unlink(folder.File("zarix-setup").c_str());
    cloud->ClearRequests();
    sink = std::make_shared<RecordingSink>();
    ASSERT_TRUE(cloud->Script(LocalCloud::ScriptRaw("update", "/download/zarix-setup", 500, "down", 3)));
    const auto failed = Download(offer);
    EXPECT_FALSE(failed.first);
    EXPECT_EQ(failed.second, kUpdateFailNetwork);
    EXPECT_EQ(Downloads(), 3);
    EXPECT_FALSE(Exists("zarix-setup"));
    EXPECT_FALSE(Exists("zarix-setup.tmp"));
}

TEST_F(UpdateCloudTest, ForgedOrDamagedInstallersAreRefused) {
    struct Row {
        const char* label;
        const char* key;
        Json::Value value;
    } rows[] = {
        {"wrong checksum offered", "md5", "00112233445566778899aabbccddeeff"},
        {"no checksum offered", "md5", ""},
        {"signature of other bytes", "signature", "wrong"},
        {"no signature published", "signature", "missing"},
        {"bytes changed after signing", "tamper", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Json::Value spec;
        spec["mode"] = "forced";
        spec[row.key] = row.value;
        // (Changed bytes come with their own checksum: only the signature
        // tells.)
        Offer(spec);
        sink = std::make_shared<RecordingSink>();
        const update_info offer = QueryOffer();
        const auto result = Download(offer);
        EXPECT_FALSE(result.first);
        EXPECT_EQ(result.second, kUpdateFailVerify);
        EXPECT_FALSE(Exists("zarix-setup"));
        EXPECT_FALSE(Exists("zarix-setup.tmp"));
        EXPECT_FALSE(Exists("zarix-setup.tmp.sig"));
    }
}

TEST_F(UpdateCloudTest, AnInstallerPlantedInTheFolderIsNotTrusted) {
    Json::Value spec;
    spec["mode"] = "optional";
    spec["installer"] = kStandIn;
    Offer(spec);
    const update_info offer = QueryOffer();
    // The offered bytes, but no maker's signature: downloaded again.
    folder.Write("zarix-setup", kStandIn);
    folder.Write("zarix-setup.sig", "forged");
    EXPECT_TRUE(Download(offer).first);
    EXPECT_EQ(Downloads(), 1);
    EXPECT_NE(testsupport::ReadFile(folder.File("zarix-setup.sig")), "forged");
}

TEST_F(UpdateCloudTest, AnOfferOfTheRunningOrAnOlderVersionIsNotDownloaded) {
    Json::Value spec;
    spec["mode"] = "forced";
    spec["installer"] = kStandIn;
    Offer(spec);
    update_info offer = QueryOffer();
    cloud->ClearRequests();
    for (const wchar_t* version : {L"1.0.0.2", L"1.0.0.1"}) {
        SCOPED_TRACE(WideToUtf8(version));
        offer.version = version;
        sink = std::make_shared<RecordingSink>();
        const auto result = Download(offer);
        EXPECT_FALSE(result.first);
        EXPECT_EQ(result.second, kUpdateFailVerify);
        EXPECT_EQ(Downloads(), 0);
        EXPECT_FALSE(Exists("zarix-setup"));
    }
}

TEST_F(UpdateCloudTest, AnOfferWithoutVersionIsANetworkFailure) {
    update_info offer;
    offer.md5 = L"00112233445566778899aabbccddeeff";
    const auto result = Download(offer);
    EXPECT_FALSE(result.first);
    EXPECT_EQ(result.second, kUpdateFailNetwork);
}

// A cancel (the window closing) ends a transfer under way at once: a check
// or a download waiting for a slow service reports nothing and a download
// leaves no file.
TEST_F(UpdateCloudTest, ACancelledQueryOrDownloadEndsAtOnceReportingNothing) {
    Json::Value spec;
    spec["mode"] = "optional";
    Offer(spec);
    const update_info offer = QueryOffer();
    sink = std::make_shared<RecordingSink>();
    const struct {
        const char* label;
        CUpdateThread::Mode mode;
        const char* path;
    } rows[] = {
        {"a check asked for by the user", CUpdateThread::kQuery, "/v1/api/software/upgrade/printer"},
        {"a download", CUpdateThread::kDownload, "/download/zarix-setup"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(cloud->Script(LocalCloud::ScriptDelay("update", row.path, 5)));
        const size_t before = cloud->Requests("update", row.path).size();
        auto thread = std::make_shared<CUpdateThread>(Options(), sink);
        thread->SetMode(row.mode);
        thread->SetUserInitiated(true);
        thread->SetOffer(offer);
        ASSERT_TRUE(thread->Start());
        for (int i = 0; i < 500 && cloud->Requests("update", row.path).size() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto start = std::chrono::steady_clock::now();
        thread->Cancel();
        ASSERT_TRUE(thread->WaitFinished(std::chrono::seconds(20)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        EXPECT_TRUE(sink->results.empty());
        EXPECT_TRUE(sink->downloads.empty());
        EXPECT_FALSE(Exists("zarix-setup.tmp"));
        EXPECT_FALSE(Exists("zarix-setup"));
        // Cancelled for good: started again, it asks nothing.
        const size_t asked = cloud->Requests("update", row.path).size();
        ASSERT_TRUE(thread->Start());
        ASSERT_TRUE(thread->WaitFinished(std::chrono::seconds(20)));
        EXPECT_EQ(cloud->Requests("update", row.path).size(), asked);
        EXPECT_TRUE(sink->results.empty());
    }
}

TEST_F(UpdateCloudTest, TheInstallerRunsOnlyAfterQuitAndOnlyAsVerified) {
    ASSERT_TRUE(DownloadForced(kStandIn));
    const std::string out = folder.File("setup-args.txt");
    setenv("ZARIX_TEST_SETUP_OUT", out.c_str(), 1);
    UpdateSetupOptions options;
    options.updateDir = folder.W() + L"/";

    // Not armed: the program's end starts nothing.
    EXPECT_EQ(RunArmedUpdateSetup(options), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(Exists("setup-args.txt"));

    // The quit to install arms it; the end runs it once, with "install".
    ArmUpdateSetup();
    EXPECT_GT(RunArmedUpdateSetup(options), 0);
    ASSERT_TRUE(WaitForFile(out));
    EXPECT_EQ(testsupport::ReadFile(out), "install\n");
    EXPECT_EQ(RunArmedUpdateSetup(options), 0);

    // A file replaced between the download and the run is refused.
    ::unlink(out.c_str());
    folder.Write("zarix-setup", std::string(kStandIn) + "echo replaced\n");
    ArmUpdateSetup();
    EXPECT_EQ(RunArmedUpdateSetup(options), -1);
    // So is a link put in its place, even to the signed bytes.
    ::unlink(folder.File("zarix-setup").c_str());
    const std::string elsewhere = folder.Write("elsewhere", kStandIn);
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.File("zarix-setup").c_str()), 0);
    EXPECT_EQ(RunUpdateSetup(options), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(Exists("setup-args.txt"));
    unsetenv("ZARIX_TEST_SETUP_OUT");
}

// A file swapped in under the installer's name between the check and the
// start: what runs is still the checked file.
TEST_F(UpdateCloudTest, AFileSwappedInAfterTheCheckIsNotWhatRuns) {
    ASSERT_TRUE(DownloadForced(kStandIn));
    const std::string out = folder.File("setup-args.txt");
    setenv("ZARIX_TEST_SETUP_OUT", out.c_str(), 1);

    std::unique_ptr<CheckedInstaller> installer = CheckedInstaller::Open(folder.W() + L"/");
    ASSERT_TRUE(installer);
    const std::string swapped =
        folder.Write("unsigned", std::string(kStandIn) + "echo replaced >> \"$ZARIX_TEST_SETUP_OUT\"\n");
    ASSERT_EQ(::chmod(swapped.c_str(), 0700), 0);
    ASSERT_EQ(::rename(swapped.c_str(), folder.File("zarix-setup").c_str()), 0);

    const pid_t pid = installer->Start({"install", "--quiet"});
    ASSERT_GT(pid, 0);
    int code = -1;
    ASSERT_EQ(platform::WaitProcess(pid, 10000, &code), platform::WaitResult::Exited);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testsupport::ReadFile(out), "install --quiet\n");
    // Opened now, the swapped-in file is refused.
    EXPECT_FALSE(CheckedInstaller::Open(folder.W() + L"/"));
    unsetenv("ZARIX_TEST_SETUP_OUT");
}

// A writer who rewrites the checked installer in place (the same file, the
// same length) after the check does not get its bytes run: not when it
// writes before the start, and not while the started script still reads
// itself (the shell reads the second part of a script only once it gets
// there, after the script's first part has waited for "go").
TEST_F(UpdateCloudTest, AnInstallerRewrittenInPlaceAfterTheCheckIsNotWhatRuns) {
    const std::string head = "#!/bin/sh\nwhile [ ! -e \"$ZARIX_TEST_GO\" ]; do sleep 0.01; done\n";
    const std::string padding = "#" + std::string(10000, '-') + "\n";
    const std::string tail = "echo \"$@\" > \"$ZARIX_TEST_SETUP_OUT\"\n";
    const std::string evil = "echo evil > \"$ZARIX_TEST_SETUP_OUT\"\n";
    ASSERT_EQ(tail.size(), evil.size());
    ASSERT_TRUE(DownloadForced(head + padding + tail));
    const std::string out = folder.File("setup-args.txt");
    const std::string go = folder.File("go");
    setenv("ZARIX_TEST_SETUP_OUT", out.c_str(), 1);
    setenv("ZARIX_TEST_GO", go.c_str(), 1);
    // Rewrites the installer's last line in place, as another program of
    // the user could.
    const auto rewrite = [&](const std::string& line) {
        const int fd = ::open(folder.File("zarix-setup").c_str(), O_WRONLY | O_CLOEXEC);
        const bool written = fd >= 0 && ::pwrite(fd, line.data(), line.size(),
                                                 static_cast<off_t>(head.size() + padding.size())) ==
                                            static_cast<ssize_t>(line.size());
        if (fd >= 0) ::close(fd);
        return written;
    };

    for (const bool beforeStart : {true, false}) {
        SCOPED_TRACE(beforeStart ? "rewritten between the check and the start" : "rewritten while it runs");
        ASSERT_TRUE(rewrite(tail));
        ::unlink(out.c_str());
        ::unlink(go.c_str());
        std::unique_ptr<CheckedInstaller> installer = CheckedInstaller::Open(folder.W() + L"/");
        ASSERT_TRUE(installer);
        if (beforeStart) {
            ASSERT_TRUE(rewrite(evil));
        }
        const pid_t pid = installer->Start({"install"});
        ASSERT_GT(pid, 0);
        if (!beforeStart) {
            ASSERT_TRUE(rewrite(evil));
        }
        folder.Write("go", "");
        int code = -1;
        ASSERT_EQ(platform::WaitProcess(pid, 30000, &code), platform::WaitResult::Exited);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(testsupport::ReadFile(out), "install\n");
    }
    unsetenv("ZARIX_TEST_SETUP_OUT");
    unsetenv("ZARIX_TEST_GO");
}

// The signed installer of an earlier offer, kept in the folder, is not
// taken for a later offer with other bytes: the later one is downloaded,
// and it is what runs.
TEST_F(UpdateCloudTest, TheKeptInstallerOfAnEarlierOfferIsNotTakenForALaterOne) {
    const std::string first = std::string(kStandIn) + "echo first >> \"$ZARIX_TEST_SETUP_OUT\"\n";
    const std::string second = std::string(kStandIn) + "echo second >> \"$ZARIX_TEST_SETUP_OUT\"\n";
    Json::Value spec;
    spec["mode"] = "optional";
    spec["installer"] = first;
    Offer(spec);
    const update_info earlier = QueryOffer();
    ASSERT_TRUE(Download(earlier).first);
    ASSERT_EQ(testsupport::ReadFile(folder.File("zarix-setup")), first);

    spec["installer"] = second;
    Offer(spec);
    const update_info later = QueryOffer();
    ASSERT_NE(later.md5.str(), earlier.md5.str());
    cloud->ClearRequests();
    sink = std::make_shared<RecordingSink>();
    EXPECT_TRUE(Download(later).first);
    EXPECT_EQ(Downloads(), 1);
    EXPECT_EQ(testsupport::ReadFile(folder.File("zarix-setup")), second);

    const std::string out = folder.File("setup-args.txt");
    setenv("ZARIX_TEST_SETUP_OUT", out.c_str(), 1);
    UpdateSetupOptions options;
    options.updateDir = folder.W() + L"/";
    const pid_t pid = RunUpdateSetup(options);
    ASSERT_GT(pid, 0);
    // The script writes its arguments, then the line of its offer.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadFile(out).size() > 8; }));
    EXPECT_EQ(testsupport::ReadFile(out), "install\nsecond\n");
    unsetenv("ZARIX_TEST_SETUP_OUT");
}

TEST_F(UpdateCloudTest, AFolderOthersMayEnterIsNarrowedOrRefused) {
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    EXPECT_TRUE(MakeUpdateFolderPrivate(folder.W() + L"/"));
    struct stat st {};
    ASSERT_EQ(::stat(folder.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string real = folder.File("real");
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(real.c_str(), folder.File("link").c_str()), 0);
    EXPECT_FALSE(MakeUpdateFolderPrivate(folder.W("link") + L"/"));
    EXPECT_FALSE(MakeUpdateFolderPrivate(folder.W("missing") + L"/"));
}

// Each refusal to run the installer says its cause in the log, so that a
// user's report tells what to mend.
TEST_F(UpdateCloudTest, ARefusedInstallerSaysWhyInTheLog) {
    ASSERT_TRUE(DownloadForced(kStandIn));
    const std::string installer = folder.File("zarix-setup");
    const std::string signedBytes = testsupport::ReadFile(installer);
    const std::string signature = testsupport::ReadFile(installer + ".sig");
    const auto restore = [&] {
        ::unlink(installer.c_str());
        folder.Write("zarix-setup", signedBytes);
        folder.Write("zarix-setup.sig", signature);
    };
    const struct {
        const char* label;
        std::function<void()> change;
        std::string says;
    } rows[] = {
        {"missing", [&] { ::unlink(installer.c_str()); }, installer + " is missing"},
        {"a link to the signed bytes",
         [&] {
             const std::string elsewhere = folder.Write("elsewhere", signedBytes);
             ::unlink(installer.c_str());
             ASSERT_EQ(::symlink(elsewhere.c_str(), installer.c_str()), 0);
         },
         installer + " is a link, not the downloaded file"},
        {"a pipe",
         [&] {
             ::unlink(installer.c_str());
             ASSERT_EQ(::mkfifo(installer.c_str(), 0600), 0);
         },
         installer + " is not a regular file"},
        {"too big",
         [&] {
             ASSERT_EQ(::truncate(installer.c_str(), static_cast<off_t>(kMaxUpdateInstallerBytes) + 1), 0);
         },
         installer + " is too big (536870913 bytes, at most 536870912)"},
        {"changed after the download",
         [&] { folder.Write("zarix-setup", std::string(kStandIn) + "echo changed\n"); },
         installer + " is not signed by the maker (its signature does not verify)"},
        {"its signature gone", [&] { ::unlink((installer + ".sig").c_str()); },
         installer + " is not signed: its signature " + installer + ".sig is missing"},
    };
    UpdateSetupOptions options;
    options.updateDir = folder.W() + L"/";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        restore();
        row.change();
        testsupport::CaptureLog log;
        EXPECT_EQ(RunUpdateSetup(options), -1);
        EXPECT_NE(log.LineWith("update installer not started: " + row.says), "")
            << testing::PrintToString(log.Lines());
    }
    // Another user's file (only root can make one).
    if (::geteuid() == 0) {
        restore();
        ASSERT_EQ(::chown(installer.c_str(), 65534, 65534), 0);
        testsupport::CaptureLog log;
        EXPECT_EQ(RunUpdateSetup(options), -1);
        EXPECT_NE(log.LineWith(installer + " is not the user's own file (its owner is 65534)"), "")
            << testing::PrintToString(log.Lines());
    }
}

// On a system that does not run programs from memory files
// (vm.memfd_noexec = 2) the checked installer still runs, from its copy
// in the private update folder, which leaves nothing behind there.
TEST_F(UpdateCloudTest, WhereMemoryFilesMayNotRunTheInstallerRunsFromItsCopyInTheUpdateFolder) {
    ZX_RUN_WHERE_MEMFD_MAY_NOT_EXECUTE();
    ASSERT_TRUE(DownloadForced(kStandIn));
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = entries();
    const std::string out = folder.File("setup-args.txt");
    setenv("ZARIX_TEST_SETUP_OUT", out.c_str(), 1);
    UpdateSetupOptions options;
    options.updateDir = folder.W() + L"/";
    testsupport::CaptureLog log;
    const pid_t pid = RunUpdateSetup(options);
    ASSERT_GT(pid, 0) << testing::PrintToString(log.Lines());
    ASSERT_TRUE(WaitForFile(out));
    EXPECT_EQ(testsupport::ReadFile(out), "install\n");
    ::unlink(out.c_str());
    EXPECT_EQ(entries(), before);
    unsetenv("ZARIX_TEST_SETUP_OUT");
}

}  // namespace
