// Attribute dispatch, class identity and the object factories.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/sobjfactory.h"

using namespace SOUI;

namespace {

// Records what the attribute and child hooks are called with, so tests can check the order of
// initialisation and not only its result.
class TestBase : public SObject {
    SOUI_CLASS_NAME_EX(TestBase, SObject, L"testbase", OT_WINDOW)

public:
    int m_max = 0;
    COLORREF m_crText = CR_INVALID;
    SStringW m_text;
    bool m_bFlag = false;
    double m_ratio = 0;
    int m_align = 0;
    std::vector<std::string> m_log;  // what happened, in order

    // The last argument of each entry says whether a change needs a redraw, and it shows in the
    // result: an accepted value returns S_OK for TRUE and S_FALSE for FALSE. A name without an
    // entry here is passed on to the base class.
    SOUI_ATTRS_BEGIN()
    ATTR_INT(L"max", m_max, FALSE)
    ATTR_COLOR(L"colorText", m_crText, TRUE)
    ATTR_STRINGW(L"text", m_text, TRUE)
    ATTR_BOOL(L"flag", m_bFlag, FALSE)
    ATTR_FLOAT(L"ratio", m_ratio, FALSE)
    ATTR_ENUM_BEGIN(L"align", int, TRUE)
    ATTR_ENUM_VALUE(L"left", 1)
    ATTR_ENUM_VALUE(L"center", 2)
    ATTR_ENUM_END(m_align)
    SOUI_ATTRS_END()

protected:
    // Notes m_max at the moment the children are due, which proves whether the attributes were
    // applied before this call.
    BOOL CreateChildren(pugi::xml_node node) override {
        m_log.push_back("children max=" + std::to_string(m_max));
        for (pugi::xml_node c : node.children()) m_log.push_back(std::string("child ") + c.name());
        return TRUE;
    }
    // Last stop for a name that no class in the chain knows; E_FAIL is what SetAttribute then
    // returns.
    HRESULT DefAttributeProc(const SStringW& name, const SStringW&, BOOL) override {
        m_log.push_back("unhandled " + WideToUtf8(name.sv()));
        return E_FAIL;
    }
};

// Names are matched without regard to case, so "MAX" here captures what would otherwise reach the
// base's "max".
class TestDerived : public TestBase {
    SOUI_CLASS_NAME(TestDerived, TestBase, L"testderived")

public:
    int m_own = 0;
    SOUI_ATTRS_BEGIN()
    ATTR_INT(L"own", m_own, TRUE)
    ATTR_INT(L"MAX", m_own, TRUE)  // shadows the base's "max"
    SOUI_ATTRS_END()
};

// Another class under a tag that is taken.
class Impostor : public TestBase {
    // The tag equals the base's but the C++ type differs, so a dynamic_cast reveals which factory
    // made an object.
    SOUI_CLASS_NAME(Impostor, TestBase, L"testbase")
};

class TestRadio2 : public TestBase {
    // Deliberately not registered in any test, so that creating its tag has to fail even though
    // its base class is registered.
    SOUI_CLASS_NAME(TestRadio2, TestBase, L"radio2")
};

class TestSkin : public SSkinObjBase {
    SOUI_CLASS_NAME(TestSkin, SSkinObjBase, L"testskin")

public:
    SStringW m_src;
    int m_states = 1;
    SOUI_ATTRS_BEGIN()
    ATTR_STRINGW(L"src", m_src, FALSE)
    ATTR_INT(L"states", m_states, FALSE)
    SOUI_ATTRS_END()
};

// Has no attributes of its own; its tag only has to match the skin element that the registration
// order test looks for.
class TestGif : public SSkinObjBase {
    SOUI_CLASS_NAME(TestGif, SSkinObjBase, L"gif")
};

// Gives an object whose starting reference is owned by the returned pointer, so it is destroyed
// when the pointer goes out of scope.
template <class T>
SAutoRefPtr<T> Make() {
    SAutoRefPtr<T> p;
    p.Attach(new T);
    return p;
}

}  // namespace

TEST(SObject, AttributeResultsAndValues) {
    auto o = Make<TestDerived>();
    // The rows run in order on one object and build on each other: own becomes 16 from "0x10" and
    // must still be 16 after "12px" is refused. S_FALSE is a success code here, not a refusal.
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        HRESULT want;
    } cases[] = {
        {L"colorText", L"#336699", S_OK},  // redraw attribute
        {L"COLORTEXT", L"#33669980", S_OK},
        {L"colortext", L"blue-ish", E_INVALIDARG},
        {L"text", L"hello", S_OK},
        {L"flag", L"true", S_FALSE},
        {L"flag", L"maybe", E_INVALIDARG},
        {L"ratio", L"-0.5", S_FALSE},
        {L"ratio", L"half", E_INVALIDARG},
        {L"align", L"Center", S_OK},
        {L"align", L"middle", E_INVALIDARG},
        {L"own", L"0x10", S_OK},
        {L"own", L"12px", E_INVALIDARG},
        {L"name", L"btn_ok", S_FALSE},
        {L"ID", L"42", S_FALSE},
        {L"nosuch", L"1", E_FAIL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(o->SetAttribute(c.name, c.value, FALSE), c.want) << WideToUtf8(c.name);
    // Refused values left the members as the last accepted ones.
    EXPECT_EQ(o->m_crText, RGBA(0x33, 0x66, 0x99, 0x80));
    EXPECT_EQ(o->m_text, L"hello");
    EXPECT_TRUE(o->m_bFlag);
    EXPECT_DOUBLE_EQ(o->m_ratio, -0.5);
    EXPECT_EQ(o->m_align, 2);
    EXPECT_EQ(o->m_own, 16);
    EXPECT_EQ(o->GetName(), L"btn_ok");
    EXPECT_EQ(o->GetID(), 42);
    // The unknown name went through the whole chain to DefAttributeProc.
    ASSERT_EQ(o->m_log.size(), 1u);
    EXPECT_EQ(o->m_log[0], "unhandled nosuch");
    // A derived class's entry takes the name before its base's.
    EXPECT_EQ(o->SetAttribute(L"max", L"5", FALSE), S_OK);
    // The value lands in m_own and m_max stays 0: the first entry that matches consumes the name
    // and the base is not asked.
    EXPECT_EQ(o->m_own, 5);
    EXPECT_EQ(o->m_max, 0);
}

TEST(SObject, ClassIdentityFollowsTheBaseChain) {
    auto o = Make<TestDerived>();
    EXPECT_STREQ(o->GetObjectClass(), L"testderived");
    // The kind was declared on TestBase only, and the derived declaration names none.
    EXPECT_EQ(o->GetObjectType(), OT_WINDOW);  // inherited kind
    EXPECT_TRUE(o->IsClass(L"testderived"));
    EXPECT_TRUE(o->IsClass(L"testbase"));
    EXPECT_TRUE(o->IsClass(L"object"));
    // Unlike attribute names, class tags are compared with case, and the C++ class name is not the
    // tag.
    EXPECT_FALSE(o->IsClass(L"TestDerived"));  // tags are exact
    EXPECT_FALSE(o->IsClass(nullptr));
    auto s = Make<TestSkin>();
    EXPECT_EQ(s->GetObjectType(), OT_SKIN);
    EXPECT_TRUE(s->IsClass(L"skinobjbase"));
    EXPECT_FALSE(s->IsClass(L"testbase"));
}

TEST(SObjectFactory, RegistrationKeepsTheFirstUnlessReplaced) {
    // A manager of its own, so the registrations need no application and do not leak into other
    // tests.
    SObjectFactoryMgr mgr;
    EXPECT_TRUE(mgr.RegisterFactory(TplSObjectFactory<TestBase>()));
    EXPECT_TRUE(mgr.RegisterFactory(TplSObjectFactory<TestSkin>()));
    // With false as the second argument an existing tag is kept and the call reports that nothing
    // was registered; with true, further down, the new factory takes over for objects created from
    // then on.
    EXPECT_FALSE(mgr.RegisterFactory(TplSObjectFactory<Impostor>(), false));
    SObject* o = mgr.CreateObject({L"testbase", OT_WINDOW});
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(dynamic_cast<Impostor*>(o), nullptr);
    // CreateObject hands its caller a reference, so each object made through a raw pointer has to
    // be released by hand.
    o->Release();
    EXPECT_TRUE(mgr.RegisterFactory(TplSObjectFactory<Impostor>(), true));
    o = mgr.CreateObject({L"testbase", OT_WINDOW});
    EXPECT_NE(dynamic_cast<Impostor*>(o), nullptr);
    o->Release();
    // Tag and kind together name a factory; the base tag is the base class's.
    EXPECT_EQ(mgr.CreateObject({L"testbase", OT_SKIN}), nullptr);
    // A tag is looked up as it stands: nothing falls back to the base class when the factory
    // itself is absent.
    EXPECT_EQ(mgr.CreateObject({L"radio2", OT_WINDOW}), nullptr);
    EXPECT_EQ(mgr.BaseClassNameOf({L"testskin", OT_SKIN}), L"skinobjbase");
    EXPECT_TRUE(mgr.UnregisterFactory({L"testskin", OT_SKIN}));
    EXPECT_FALSE(mgr.HasFactory({L"testskin", OT_SKIN}));
}

// The application fixture over tests/platform/soui/fixtures/res.
class AppTest : public testing::Test {
protected:
    static std::string Fixture() {
        return std::string(std::getenv("ZARIX_SOURCE_DIR")) + "/tests/platform/soui/fixtures/res";
    }
    // Runs before each test, so every test starts with its own provider. The ASSERT keeps a test
    // from running against an index that failed to load.
    void SetUp() override {
        provider.Attach(new SResProviderFiles);
        ASSERT_TRUE(provider->Init(Fixture()));
    }
    SAutoRefPtr<SResProviderFiles> provider;
};

TEST_F(AppTest, SkinFactoriesMustPrecedeTheUIDefinition) {
    {
        // Order of the program's start-up: skin classes, then the definition.
        SApplication app(nullptr, nullptr, L"ZarixPrinter_Class");
        // Skins are built while the definition is being read, so their classes have to be known by
        // then.
        app.RegisterFactory(TplSObjectFactory<TestSkin>(), false);
        app.RegisterFactory(TplSObjectFactory<TestGif>(), false);
        ASSERT_TRUE(app.AddResProvider(provider, L"uidef:xml_init"));
        EXPECT_NE(app.GetSkin(L"loading"), nullptr);
        EXPECT_NE(app.GetSkin(L"btn_bk"), nullptr);
    }
    {
        // The gif class registered afterwards: that skin is missing.
        SApplication app(nullptr, nullptr, L"ZarixPrinter_Class");
        app.RegisterFactory(TplSObjectFactory<TestSkin>(), false);
        testing::internal::CaptureStderr();
        // An unknown skin class is reported and skipped, but the load still succeeds; the result
        // alone does not tell that a skin is missing.
        ASSERT_TRUE(app.AddResProvider(provider, L"uidef:xml_init"));
        std::string err = testing::internal::GetCapturedStderr();
        // Registering later does not go back to the skipped skin, so the lookup below still finds
        // nothing.
        app.RegisterFactory(TplSObjectFactory<TestGif>(), false);
        EXPECT_EQ(app.GetSkin(L"loading"), nullptr);
        EXPECT_NE(err.find("skin class gif is not registered"), std::string::npos) << err;
        EXPECT_NE(app.GetSkin(L"btn_bk"), nullptr);
    }
}

TEST_F(AppTest, SkinLookupByScaleFallsBackToTheNormalCopy) {
    SApplication app(nullptr, nullptr);
    app.RegisterFactory(TplSObjectFactory<TestSkin>());
    ASSERT_TRUE(app.AddResProvider(provider));
    // One skin name can have a copy per scale. The sources tell them apart: IMG for 100 and IMG1_5
    // for 150.
    auto* normal = dynamic_cast<TestSkin*>(app.GetSkin(L"btn_bk", 100));
    auto* big = dynamic_cast<TestSkin*>(app.GetSkin(L"btn_bk", 150));
    ASSERT_TRUE(normal && big);
    EXPECT_EQ(normal->m_src, L"IMG:btn_bk");
    EXPECT_EQ(big->m_src, L"IMG1_5:btn_bk");
    EXPECT_EQ(big->m_states, 4);
    // No copy for 150: the 100 one serves.
    EXPECT_EQ(app.GetSkin(L"tv_data_bk", 150), app.GetSkin(L"tv_data_bk", 100));
    // Needed beside the comparison above, which two null pointers would also satisfy.
    EXPECT_NE(app.GetSkin(L"tv_data_bk", 150), nullptr);
    EXPECT_EQ(app.GetSkin(L"nosuch", 100), nullptr);
}

TEST_F(AppTest, InitFromXmlOrdersDefaultsStyleClassesOwnAttributesThenChildren) {
    SApplication app(nullptr, nullptr);
    app.RegisterFactory(TplSObjectFactory<TestBase>());
    app.RegisterFactory(TplSObjectFactory<TestDerived>());
    ASSERT_TRUE(app.AddResProvider(provider));
    // Names and ids are parallel arrays matched by position, with the length passed as 2, so
    // btn_close gets 65536. The table has to be in place before the objects are initialised,
    // because the id is looked up from the name at that point.
    const LPCWSTR names[] = {L"_name_start", L"btn_close"};
    const int ids[] = {65535, 65536};
    app.InitXmlNamedID(names, ids, 2);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(R"(<root>
        <testbase name="plain"/>
        <testbase name="btn_close" class="cls_btn_weblink" max="9"><a/><b/></testbase>
        <testbase name="styled" class="cls_btn_weblink"/>
        <testderived name="derived" id="7"/>
        <radio2 name="never"/>
      </root>)"));
    std::vector<SAutoRefPtr<TestBase>> made;
    for (pugi::xml_node n : doc.child("root").children()) {
        SObject* o = app.CreateWindowByName(SStringW(Utf8ToWide(n.name())));
        if (!o) continue;  // "radio2" has no factory: not created
        o->InitFromXml(n);
        // The smart pointer takes its own reference first, and only then is the one from creation
        // released. The other way round the object would be destroyed before it was stored.
        SAutoRefPtr<TestBase> p(dynamic_cast<TestBase*>(o));
        o->Release();
        made.push_back(p);
    }
    // Five elements less radio2 leaves four, so the indexes below follow the order of the markup.
    ASSERT_EQ(made.size(), 4u);
    // Tag defaults only.
    EXPECT_EQ(made[0]->m_crText, RGB(1, 2, 3));
    EXPECT_EQ(made[0]->m_max, 3);
    // Defaults, then the style class, then its own attribute; attributes are
    // all in place before the children are made; the id comes from the
    // named-id table.
    EXPECT_EQ(made[1]->m_crText, RGB(0x1e, 0x78, 0xd5));
    // The three sources can be told apart by value: the tag default is 3, the style class sets 7,
    // as the object named styled shows, and the element's own attribute sets 9.
    EXPECT_EQ(made[1]->m_max, 9);
    EXPECT_EQ(made[1]->m_log, (std::vector<std::string>{"children max=9", "child a", "child b"}));
    EXPECT_EQ(made[1]->GetID(), 65536);
    EXPECT_EQ(made[2]->m_max, 7);
    // This object has a name that is not in the table and no id attribute, so its id stays 0.
    EXPECT_EQ(made[2]->GetID(), 0);
    // A derived tag without defaults of its own takes its base tag's.
    EXPECT_EQ(made[3]->m_crText, RGB(1, 2, 3));
    EXPECT_EQ(dynamic_cast<TestDerived*>(made[3].get())->m_own,
              3);  // "max" of the defaults lands in the derived entry
    // An id written in the markup is used directly, without an entry in the named-id table.
    EXPECT_EQ(made[3]->GetID(), 7);
    // An empty node is refused with a false result rather than giving an object with default
    // values.
    EXPECT_FALSE(Make<TestBase>()->InitFromXml(pugi::xml_node()));
}
