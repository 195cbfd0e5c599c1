// The application every window test runs in: the cairo render factory, the
// toolkit's window and skin classes, and the resources of fixtures/ui.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/soui/core/sapp.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/srender.h"

class UiTest : public testing::Test {
protected:
    void SetUp() override {
        auto* factory = new SOUI::SRenderFactory;
        app = new SOUI::SApplication(factory, nullptr, L"ZarixTestHost", SOUI::SUiObjectRegister());
        factory->Release();
        SOUI::SAutoRefPtr<SOUI::SResProviderFiles> p;
        p.Attach(new SOUI::SResProviderFiles);
        ASSERT_TRUE(p->Init(FixtureDir()));
        ASSERT_TRUE(app->AddResProvider(p));
    }
    void TearDown() override { delete app; }

    static std::string FixtureDir() {
        return std::string(std::getenv("ZARIX_SOURCE_DIR")) + "/tests/platform/soui/fixtures/ui";
    }
    SOUI::SRenderFactory* Factory() { return SOUI::GetRenderFactory(); }

    SOUI::SApplication* app = nullptr;
};
