// The application object: resources, the UI definition, templates, the
// translator and the named ids.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/ssimplewnd.h"

using namespace SOUI;

namespace {

// Needs ZARIX_SOURCE_DIR in the environment: std::getenv gives null for a missing variable, and a
// std::string cannot be built from null.
std::string Fixture() {
    return std::string(std::getenv("ZARIX_SOURCE_DIR")) + "/tests/platform/soui/fixtures/res";
}

// Attach takes over the reference the new object is born with instead of adding one, so the
// returned pointer is the sole owner. The reference counts checked further down start from that 1.
// A failed Init marks the test as failed but still hands the provider back.
SAutoRefPtr<SResProviderFiles> FixtureProvider() {
    SAutoRefPtr<SResProviderFiles> p;
    p.Attach(new SResProviderFiles);
    EXPECT_TRUE(p->Init(Fixture()));
    return p;
}

// format_raw leaves out indentation and line breaks, so a whole tree can be compared with a single
// string literal.
std::string Xml(const pugi::xml_node& n) {
    std::ostringstream out;
    n.print(out, "", pugi::format_raw);
    return out.str();
}

}  // namespace

TEST(ResProvider, IndexNamesResourcesWithoutCaseAndStaysInsideItsFolder) {
    // The capture has to surround Init, because the index is read there and the refused entries
    // are reported at that moment, not at the later HasResource calls.
    testing::internal::CaptureStderr();
    auto p = FixtureProvider();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(p->HasResource(L"LAYOUT", L"XML_MAINWND"));
    EXPECT_TRUE(p->HasResource(L"layout", L"xml_mainwnd"));
    EXPECT_TRUE(p->HasResource(L"translator", L"LANG_CN"));
    // Paths that leave the folder are refused when the index is read.
    EXPECT_FALSE(p->HasResource(L"LAYOUT", L"ESCAPE"));
    EXPECT_FALSE(p->HasResource(L"LAYOUT", L"ABSOLUTE"));
    EXPECT_NE(err.find("refused"), std::string::npos);
    std::string data;
    // HasResource only consults the index; reading the bytes and finding a known word in them
    // shows that the entry leads to the right file.
    EXPECT_TRUE(p->GetRawBuffer(L"LAYOUT", L"XML_MAINWND", data));
    EXPECT_NE(data.find("mainWindow"), std::string::npos);
    EXPECT_FALSE(p->GetRawBuffer(L"IMG", L"nosuch", data));

    // Held as a raw pointer, so the reference from new has to be given back with Release by hand,
    // even though Init failed.
    SResProviderFiles* none = new SResProviderFiles;
    // The captured text is thrown away: the capture only keeps the expected complaint out of the
    // test output.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(none->Init(Fixture() + "/values"));
    testing::internal::GetCapturedStderr();
    none->Release();
}

TEST(ResProvider, ManagerSearchesTheNewestProviderFirst) {
    SResProviderMgr mgr;
    // Both providers index the same folder, so either could answer for XML_MAINWND. Comparing
    // pointers is the only way to see which one the manager picked.
    auto a = FixtureProvider();
    auto b = FixtureProvider();
    mgr.AddResProvider(a);
    mgr.AddResProvider(b);
    EXPECT_EQ(mgr.GetMatchResProvider(L"LAYOUT", L"XML_MAINWND"), b.get());
    EXPECT_EQ(a->GetRefCount(), 2);  // ours and the manager's
    // Removal drops the manager's reference and lets the older provider answer again. A second
    // removal finds nothing and returns false without touching the count, which is why b ends at
    // 1, the test's own reference.
    EXPECT_TRUE(mgr.RemoveResProvider(b));
    EXPECT_EQ(mgr.GetMatchResProvider(L"LAYOUT", L"XML_MAINWND"), a.get());
    EXPECT_FALSE(mgr.RemoveResProvider(b));
    EXPECT_EQ(b->GetRefCount(), 1);

    // With a colon, the text before it is the type and beats defType: "SMENU:XML_MENU_TRAY" stays
    // SMENU although the default is SMENUEX. Without one, the whole text is the name and defType
    // supplies the type. The split succeeds only when both parts are non-empty.
    struct {
        const wchar_t* id;
        const wchar_t* defType;
        bool ok;
        const wchar_t* type;
        const wchar_t* name;
    } cases[] = {
        {L"LAYOUT:XML_MAINWND", L"", true, L"LAYOUT", L"XML_MAINWND"},
        {L"SMENU:XML_MENU_TRAY", L"SMENUEX", true, L"SMENU", L"XML_MENU_TRAY"},
        {L"XML_MENU_TRAY", L"SMENUEX", true, L"SMENUEX", L"XML_MENU_TRAY"},
        {L"ICON_LOGO_16:16", L"", true, L"ICON_LOGO_16", L"16"},
        {L"XML_MAINWND", L"", false, L"", L"XML_MAINWND"},
        {L"IMG:", L"", false, L"IMG", L""},
    };
    for (const auto& c : cases) {
        // Both outputs are compared for failing rows too: "IMG:" returns false but still yields
        // type IMG and an empty name.
        SStringW type, name;
        EXPECT_EQ(SResProviderMgr::SplitResId(c.id, type, name, c.defType), c.ok) << WideToUtf8(c.id);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(name, c.name);
    }

    // BROKEN is expected to fail in the parser, so the check is on the message as well as on the
    // result; a mere false would also fit a name that is not in the index.
    pugi::xml_document doc;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mgr.LoadXml(doc, L"LAYOUT", L"BROKEN"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not well-formed"), std::string::npos);
}

TEST(Application, ServiceSetUpWithoutRendererTranslatesThroughTheLanguagePack) {
    // What the service does: no render factory, no instance; resources,
    // "uidef:xml_init", the language pack and the log manager.
    struct NullLog : ILogMgr {
        void Log(int, const char*, const char*) override {}
    } logMgr;
    // Declared outside the inner block so that it outlives the application and its count can be
    // read after teardown.
    auto provider = FixtureProvider();
    {
        SApplication app(nullptr, nullptr, L"ZarixPrinterService");
        // Set through the application but read back through the free function GetLogManager, which
        // is what the logging code can reach without an application pointer.
        app.SetLogManager(&logMgr);
        EXPECT_EQ(GetLogManager(), &logMgr);
        EXPECT_EQ(SApplication::getSingletonPtr(), &app);
        EXPECT_EQ(app.GetRenderFactory(), nullptr);
        // The test keeps its own pointer to the translator manager, because packs are installed
        // and removed through it after the application has received it.
        SAutoRefPtr<STranslatorMgr> trMgr;
        trMgr.Attach(new STranslatorMgr);
        app.SetTranslator(trMgr);
        ASSERT_TRUE(app.AddResProvider(provider, L"uidef:xml_init"));
        pugi::xml_document lang;
        // The name is given in lower case while the index test asks for LANG_CN; the lookup
        // ignores case, so both reach the same entry.
        ASSERT_TRUE(app.LoadXmlDocment(lang, L"lang_cn", L"translator"));
        STranslator pack;
        // The loader expects the language element itself, not the document that contains it.
        ASSERT_TRUE(pack.LoadFromNode(lang.child("language")));
        trMgr->InstallTranslator(pack);

        struct {
            const wchar_t* src;
            const wchar_t* ctx;
            const wchar_t* want;
        } cases[] = {
            {L"Printing succeeded", L"main", L"打印成功"},
            {L"Cancel", L"main", L"取消"},
            {L"Cancel", L"messagebox", L"取消打印"},  // each context its own text
            {L"OK", L"dlg_about", L"确定"},           // the empty context serves every context
            {L"Printing succeeded", L"dlg_about", L"Printing succeeded"},  // missing: the source stands
            {L"Not in the pack", L"main", L"Not in the pack"},
        };
        for (const auto& c : cases) EXPECT_EQ(app.tr(c.src, c.ctx), c.want) << WideToUtf8(c.src);

        // A text bound to a context follows a language change.
        STrText text(L"main");
        // The source text is stored and translated when read, so one SetText is enough for the
        // whole sequence: it reads 打印成功, then 列印成功 once the second pack is in, then 打印成功 again
        // after that pack is removed. GetText(true) gives the stored source.
        text.SetText(L"Printing succeeded");
        EXPECT_EQ(text.GetText(), L"打印成功");
        EXPECT_EQ(text.GetText(true), L"Printing succeeded");
        STranslator other;
        pugi::xml_document otherDoc;
        ASSERT_TRUE(otherDoc.load_string(
            R"(<language name="tw"><context name="main"><item src="Printing succeeded" dst="列印成功"/></context></language>)"));
        ASSERT_TRUE(other.LoadFromNode(otherDoc.child("language")));
        // Both packs translate this text in context main, and the one installed last wins.
        trMgr->InstallTranslator(other);
        EXPECT_EQ(text.GetText(), L"列印成功");
        // A pack is removed by the name attribute of its language element, here "tw", not by its
        // object.
        EXPECT_TRUE(trMgr->UninstallTranslator(L"tw"));
        EXPECT_EQ(text.GetText(), L"打印成功");
        STrText fixed(L"main");
        // The false argument marks the text as not translatable, so it stays as written although
        // the installed pack has an entry for it.
        fixed.SetText(L"Printing succeeded", false);
        EXPECT_EQ(fixed.GetText(), L"Printing succeeded");
        // One reference is the test's and one the application's; the drop to 1 after the block
        // shows that the application released its own.
        EXPECT_EQ(provider->GetRefCount(), 2);
    }
    // Teardown let go of everything it was given.
    EXPECT_EQ(SApplication::getSingletonPtr(), nullptr);
    EXPECT_EQ(GetLogManager(), nullptr);
    EXPECT_EQ(provider->GetRefCount(), 1);
    // TR has to remain callable with no application alive; it then returns the source text.
    EXPECT_EQ(TR(L"Printing succeeded", L"main"), L"Printing succeeded");
}

TEST(Application, UIDefinitionValuesStylesAndSystemResources) {
    // The class name passed here becomes the default for windows created without one of their own.
    SApplication app(nullptr, nullptr, L"Zarix_ZarixPrinterSetup_Class", SObjectDefaultRegister(), FALSE);
    EXPECT_EQ(CSimpleWnd::GetDefaultClassName(), L"Zarix_ZarixPrinterSetup_Class");
    EXPECT_FALSE(app.GetMsgTemplate());  // nothing loaded: the caller's fallback
    auto provider = FixtureProvider();
    // One capture spans both loads, since the complaint about the unreadable colour checked
    // further down is reported while the definition is read.
    testing::internal::CaptureStderr();
    EXPECT_EQ(app.LoadSystemNamedResource(provider), 2u);  // skin table and message box; no edit menu
    ASSERT_TRUE(app.AddResProvider(provider, L"uidef:xml_init"));
    std::string err = testing::internal::GetCapturedStderr();
    // The template comes from the system resources loaded first, and loading the UI definition
    // afterwards leaves it in place.
    EXPECT_STREQ(app.GetMsgTemplate().attribute("name").as_string(), "msgbox");
    EXPECT_FALSE(app.GetEditMenuTemplate());

    EXPECT_EQ(app.GetDefFontDesc(), L"face:微软雅黑,size:14");
    // Only text with the "@string/" prefix is looked up; other text comes back unchanged, so
    // callers can pass either kind.
    EXPECT_EQ(app.GetString(L"@string/title"), L"岚柯智慧打印");
    EXPECT_EQ(app.GetString(L"plain text"), L"plain text");
    SStringW s;
    // The form with an output argument reports a missing name by its result and leaves the string
    // empty rather than returning the reference text.
    EXPECT_FALSE(app.GetString(L"@string/missing", s));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(app.GetDimension(L"@dim/gap", s));
    // The value is returned as text with its unit; turning 30dp into pixels is left to the caller.
    EXPECT_EQ(s, L"30dp");

    struct {
        const wchar_t* text;
        bool ok;
        COLORREF want;
    } colours[] = {
        {L"red", true, RGB(255, 0, 0)},
        {L"@color/glass", true, RGBA(255, 255, 255, 0x80)},
        {L"#5760C9", true, RGB(0x57, 0x60, 0xc9)},
        {L"bad", false, 0},  // its value is not a colour: left out of the table
        {L"nosuch", false, 0},
    };
    for (const auto& c : colours) {
        // The marker value shows that a failed parse leaves the caller's colour untouched, so a
        // default set beforehand survives.
        COLORREF got = 0xDEADBEEF;
        EXPECT_EQ(ParseColorValue(c.text, got), c.ok) << WideToUtf8(c.text);
        EXPECT_EQ(got, c.ok ? c.want : 0xDEADBEEF);
    }
    EXPECT_NE(err.find("colour bad has an unreadable value"), std::string::npos) << err;
    EXPECT_STREQ(app.GetStyle(L"normalbtn").attribute("textMode").as_string(), "0x25");
    // A missing style is an empty node, which tests as false, so it can be checked without a null
    // pointer.
    EXPECT_FALSE(app.GetStyle(L"nosuch"));
}

TEST(Application, TemplatesWithParameters) {
    SApplication app(nullptr, nullptr);
    // The temporary provider pointer is gone after this statement; the reference held by the
    // application keeps the provider alive.
    ASSERT_TRUE(app.AddResProvider(FixtureProvider(), L"uidef:xml_init"));

    // The scan dialog's item markup; the printer name has "&" doubled and
    // may hold characters that are markup elsewhere.
    SStringW markup;
    SStringW printer(L"HP & Co \"{{ip}}\" <x/>");
    // Doubling comes before XmlEscape. The escaping is undone by the parser, but the doubling is
    // part of the text, so one "&" in the printer name ends up as "&&" in the item.
    printer.Replace(L"&", L"&&");
    // The values must be escaped because they land inside quoted attributes: the quotes and "<x/>"
    // in the printer name would otherwise end the attribute and break the markup. The last two
    // arguments give online="0" and offline="1", which return below as showCheck "0" and show "1".
    markup.Format(L"<t:g.block><data name = \"%s\" ip=\"%s\"  online=\"%d\" offline=\"%d\"/></t:g.block>",
                  XmlEscape(printer).c_str(), XmlEscape(L"A4, 双面").c_str(), 0, 1);
    EXPECT_EQ(XmlEscape(L"a'b"), L"a&apos;b");
    pugi::xml_document doc;
    ASSERT_TRUE(app.LoadXmlFragment(markup, doc));
    pugi::xml_node item = doc.child("printerCheck");
    ASSERT_TRUE(item);
    // The template element is replaced by its expansion, not wrapped or followed by it, so the
    // item is the only top-level node.
    EXPECT_FALSE(item.next_sibling());
    EXPECT_STREQ(item.attribute("text").as_string(),
                 "HP && Co \"{{ip}}\" <x/>");  // substituted once, as data
    EXPECT_STREQ(item.attribute("showCheck").as_string(), "0");
    EXPECT_STREQ(item.child("text").text().as_string(), "A4, 双面");
    EXPECT_STREQ(item.child("imgbtn").attribute("show").as_string(), "1");
    EXPECT_STREQ(item.child("imgbtn").attribute("tip").as_string(), "{{missing}}");  // no such parameter
    EXPECT_FALSE(doc.child("t:g.block"));

    // A template that uses another one, inside other markup.
    pugi::xml_document pair;
    ASSERT_TRUE(app.LoadXmlFragment(
        L"<panel><t:g.pair><data first=\"A\" second=\"B\"/></t:g.pair><tail/></panel>", pair));
    // The outer template passes "A" and "B" on to two uses of the block. Both results take the
    // place of the one template element, in order and ahead of the untouched tail.
    EXPECT_EQ(Xml(pair.child("panel")),
              "<panel><printerCheck name=\"printer\" text=\"A\" showCheck=\"1\" canCheck=\"1\"><text "
              "name=\"ability\"></text>"
              "<imgbtn name=\"retry\" show=\"0\" tip=\"{{missing}}\"/></printerCheck>"
              "<printerCheck name=\"printer\" text=\"B\" showCheck=\"0\" canCheck=\"0\"><text "
              "name=\"ability\"></text>"
              "<imgbtn name=\"retry\" show=\"1\" tip=\"{{missing}}\"/></printerCheck><tail/></panel>");

    // Unknown and endlessly recursive templates end with a failure, not a hang.
    testing::internal::CaptureStderr();
    pugi::xml_document bad;
    // A false result does not mean an empty document: the unknown template element is dropped and
    // the rest of the markup is kept.
    EXPECT_FALSE(app.LoadXmlFragment(L"<a><t:nosuch/><b/></a>", bad));
    EXPECT_EQ(Xml(bad), "<a><b/></a>");
    // The expansion stops at a limit on the number of expansions, which is reported as "too many
    // expansions".
    EXPECT_FALSE(app.LoadXmlFragment(L"<t:g.loop/>", bad));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("template nosuch not found"), std::string::npos);
    EXPECT_NE(err.find("too many expansions"), std::string::npos);
    // Here the markup itself does not parse, since b is never closed, so it fails for a different
    // reason than the template cases.
    EXPECT_FALSE(app.LoadXmlFragment(L"<a><b></a>", bad));
}

TEST(Application, RunEndsWhenTheMainWindowIsDestroyed) {
    SApplication app(nullptr, nullptr, L"ZarixPrinter_Class");
    class Main : public CSimpleWnd {
    public:
        BEGIN_MSG_MAP_EX(Main)
        MSG_WM_TIMER(OnTimer)
        END_MSG_MAP()
        void OnTimer(UINT_PTR) { DestroyWindow(); }
    } main;
    // No class name is given, so the window takes the one passed to the application.
    ASSERT_TRUE(main.Create(L"main", 0, 0, 0, 0, 10, 10, nullptr));
    EXPECT_EQ(main.GetClassName(), L"ZarixPrinter_Class");
    EXPECT_EQ(FindWindow(L"ZarixPrinter_Class", L"main"), main.m_hWnd);
    // The timer must be set before Run, which blocks. Its message is handled inside the loop,
    // where OnTimer destroys the window and so makes Run return 0.
    main.SetTimer(1, 1);
    EXPECT_EQ(app.Run(main), 0);
    EXPECT_FALSE(main.IsWindow());
    EXPECT_EQ(FindWindow(L"ZarixPrinter_Class", nullptr), nullptr);
}
