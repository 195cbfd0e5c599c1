// Office to PDF, 20 small documents one after the other: through CCalvenda
// (its LibreOffice already running) and through the one-shot command
// "soffice --headless --convert-to pdf", which starts LibreOffice for every
// document.  Prints the median time per document of both.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../platform/office/officefixture.h"
#include "officeconv/calvenda.h"
#include "platform/office/childprocess.h"
#include "platform/office/officepool.h"
#include "platform/soui/core/sconv.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int kDocuments = 20;

testsupport::TempDir* g_dir = nullptr;
std::vector<std::string> g_documents;
std::vector<double> g_calvendaTimes, g_oneShotTimes;

void MakeDocuments() {
    g_dir = new testsupport::TempDir("bench-calvenda");
    for (int i = 0; i < kDocuments; ++i) {
        const std::string name = g_dir->path() + "/doc" + std::to_string(i);
        officetest::MakeDocument(officetest::FlatText({"文档 " + std::to_string(i) + " 第一页", "第二页"}),
                                 name + ".fodt", name + ".docx", "MS Word 2007 XML");
        g_documents.push_back(name + ".docx");
    }
    platform::OfficePool::Instance().Shutdown();
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_Calvenda(benchmark::State& state) {
    CCalvenda* calvenda = CCalvenda::LoadCalvenda();
    // Its LibreOffice is started by a first conversion outside the timing.
    const std::wstring warm = SOUI::Utf8ToWide(g_documents[0]);
    const std::wstring warmTarget = SOUI::Utf8ToWide(g_dir->path() + "/warm.pdf");
    if (calvenda->DoWordToPdf(warm.c_str(), L"", L"", warmTarget.c_str()) != CONVERSION_SUCCESS) {
        state.SkipWithError("the warm-up conversion failed");
        CCalvenda::UnLoadCalvenda();
        return;
    }
    int i = 0;
    for (auto _ : state) {
        const std::wstring source = SOUI::Utf8ToWide(g_documents[i % kDocuments]);
        const std::wstring target =
            SOUI::Utf8ToWide(g_dir->path() + "/calvenda" + std::to_string(i) + ".pdf");
        const auto start = std::chrono::steady_clock::now();
        ConversionStatus status = calvenda->DoWordToPdf(source.c_str(), L"", L"", target.c_str());
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != CONVERSION_SUCCESS) state.SkipWithError("a conversion failed");
        state.SetIterationTime(took);
        g_calvendaTimes.push_back(took);
        ++i;
    }
    CCalvenda::UnLoadCalvenda();
}

void BM_OneShotCommand(benchmark::State& state) {
    const std::string profile = "-env:UserInstallation=file://" + g_dir->path() + "/oneshot-profile";
    int i = 0;
    for (auto _ : state) {
        const std::string out = g_dir->path() + "/oneshot" + std::to_string(i);
        const auto start = std::chrono::steady_clock::now();
        int rc = platform::RunProgram({"/usr/bin/soffice", profile, "--headless", "--convert-to", "pdf",
                                       "--outdir", out, g_documents[i % kDocuments]},
                                      std::chrono::seconds(120));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rc != 0) state.SkipWithError("soffice --convert-to failed");
        state.SetIterationTime(took);
        // The first run creates the profile; it is not counted.
        if (i > 0) g_oneShotTimes.push_back(took);
        ++i;
    }
}

BENCHMARK(BM_Calvenda)->Iterations(kDocuments)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneShotCommand)->Iterations(kDocuments + 1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    MakeDocuments();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ours = Median(g_calvendaTimes), oneShot = Median(g_oneShotTimes);
    std::printf("median per document: CCalvenda %.3f s, soffice --convert-to %.3f s, %.1f times faster\n",
                ours, oneShot, ours > 0 ? oneShot / ours : 0.0);
    delete g_dir;
    return 0;
}
