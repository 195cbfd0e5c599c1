// The rules of the login forms as tables: what the checks accept, which
// text a refused sign-in or SMS-code request shows, the remembered account
// type and the SMS count-down.
#include <gtest/gtest.h>

#include "desktop/login/loginchecks.h"

using namespace loginchecks;

TEST(LoginRules, AccountAndPhoneChecks) {
    struct Case {
        const wchar_t* text;
        bool phone;
        bool email;
    } cases[] = {
        {L"13800000001", true, false},    // eleven digits beginning with 13
        {L"19912345678", true, false},    // any second digit from 3 to 9
        {L"12800000001", false, false},   // 12 is no mobile prefix
        {L"1380000000", false, false},    // ten digits
        {L"138000000011", false, false},  // twelve digits
        {L"1|800000001", false, false},   // "|" is no digit
        {L"+8613800000001", false, false},
        {L"ann@mail.example.com", false, true},
        {L"a.b-c_d@x-y.cn", false, true},
        {L"admin@zarixdemo", false, false},  // domain without a dot part
        {L"ann@", false, false},
        {L"@example.com", false, false},
        {L"ann@example.", false, false},
        {L"安@example.com", false, false},
        {L"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPhoneNumber(c.text), c.phone) << c.text;
        EXPECT_EQ(IsEmailAddress(c.text), c.email) << c.text;
    }
    // Spaces are removed before the checks, never inside them.
    EXPECT_EQ(RemoveSpaces(L" 138 0000 0001 "), L"13800000001");
    EXPECT_FALSE(IsPhoneNumber(L"138 0000 0001"));
}

TEST(LoginRules, RefusedSignInTexts) {
    struct Case {
        int code;
        const wchar_t* message;
        const wchar_t* text;
        bool translate;
        bool endsCountDown;
    } cases[] = {
        {400, L"server says", L"Wrong user name or password", true, false},
        {402, L"", L"Login information is invalid, please try again", true, false},
        {404, L"", L"Network exception, please try again later", true, false},
        {502, L"x", L"Server exception, please try again later", true, false},
        {1003, L"server says", L"Wrong user name or password", true, true},
        {500, L"", L"Wrong user name or password", true, false},
        {1234, L"Account locked", L"Account locked", false, false},
        {-1, L"", L"Wrong user name or password", true, false},
    };
    for (const Case& c : cases) {
        FailureText f = SignInFailureText(c.code, c.message);
        EXPECT_EQ(f.text, c.text) << c.code;
        EXPECT_EQ(f.translate, c.translate) << c.code;
        EXPECT_EQ(f.endsCountDown, c.endsCountDown) << c.code;
    }
}

TEST(LoginRules, RefusedPhoneCodeTexts) {
    const wchar_t* server = L"Server exception, please try again later";
    struct Case {
        int code;
        const wchar_t* text;
        bool format;
        bool ends;
    } cases[] = {
        {401, server, false, false},
        {405, server, false, false},
        {409, server, false, false},
        {500, server, false, false},
        {505, server, false, false},
        {1002, L"The phone number format is incorrect", false, false},
        {1003, L"The phone number has not been registered", false, true},
        {404, L"Unknown error, error code is%d", true, false},
        {410, L"Unknown error, error code is%d", true, false},
        {506, L"Unknown error, error code is%d", true, false},
        {1004, L"Unknown error, error code is%d", true, false},
    };
    for (const Case& c : cases) {
        PhoneCodeFailure f = PhoneCodeFailureText(c.code);
        EXPECT_EQ(f.text, c.text) << c.code;
        EXPECT_EQ(f.formatWithCode, c.format) << c.code;
        EXPECT_EQ(f.endsCountDown, c.ends) << c.code;
    }
}

TEST(LoginRules, RememberedTypeAndCountDown) {
    EXPECT_EQ(RememberedAccountType(false, false), 0);
    EXPECT_EQ(RememberedAccountType(false, true), 0);
    EXPECT_EQ(RememberedAccountType(true, true), 1);
    EXPECT_EQ(RememberedAccountType(true, false), 2);

    // The click shows 60 and leaves 59; the ticks then show 59 .. 2, and the
    // 59th tick makes the button usable.
    int countDown = 59;
    std::vector<int> shown;
    for (int tick = 1; tick <= 59; ++tick) shown.push_back(CountDownTick(countDown));
    EXPECT_EQ(shown.front(), 59);
    EXPECT_EQ(shown[57], 2);
    EXPECT_EQ(shown.back(), 0);
    EXPECT_EQ(countDown, 0);
}
