/*
 * Holds the easing curves that need more than one expression or a library call, and builds
 * interpolators from attribute text. The factories registered here are what CreateInterpolator
 * later reaches through the application, so registration has to come first. The curves keep no
 * state between calls: a result depends on t and the parameter set by attribute.
 */
#include "platform/soui/ui/sinterpolator.h"

#include <cmath>
#include <vector>

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/sstrutil.h"

namespace SOUI {

float SAccelerateInterpolator::getInterpolation(float t) const {
    return m_factor == 1.0f ? t * t : std::pow(t, 2.0f * m_factor);
}

float SDecelerateInterpolator::getInterpolation(float t) const {
    // The accelerate curve mirrored in time and value: with factor 1, t = 0.5 gives 1 - 0.25 =
    // 0.75.
    return m_factor == 1.0f ? 1.0f - (1.0f - t) * (1.0f - t) : 1.0f - std::pow(1.0f - t, 2.0f * m_factor);
}

float SAccelerateDecelerateInterpolator::getInterpolation(float t) const {
    return static_cast<float>(std::cos((t + 1.0) * M_PI) / 2.0 + 0.5);
}

float SAnticipateInterpolator::getInterpolation(float t) const {
    // Negative at first, which is the pull back: tension 2 at t = 0.5 gives 0.25 * (1.5 - 2) =
    // -0.125.
    return t * t * ((m_tension + 1.0f) * t - m_tension);
}

float SOvershootInterpolator::getInterpolation(float t) const {
    // Shifted to -1..0 so that the curve ends at exactly 1; tension 2 at t = 0.5 gives 0.25 * 0.5
    // + 1 = 1.125.
    t -= 1.0f;
    return t * t * ((m_tension + 1.0f) * t + m_tension) + 1.0f;
}

float SBounceInterpolator::getInterpolation(float t) const {
    auto bounce = [](float x) { return x * x * 8.0f; };
    // The stretch makes the last parabola end at about 1: 8 * (1.1226 - 1.0435)^2 + 0.95.
    t *= 1.1226f;
    if (t < 0.3535f) return bounce(t);
    if (t < 0.7408f) return bounce(t - 0.54719f) + 0.7f;
    if (t < 0.9644f) return bounce(t - 0.8526f) + 0.9f;
    return bounce(t - 1.0435f) + 0.95f;
}

float SCycleInterpolator::getInterpolation(float t) const {
    return static_cast<float>(std::sin(2.0 * m_cycles * M_PI * t));
}

// A class added here also needs its tag in kTags below if attributes are to name it in any case.
void RegisterInterpolators(SObjectFactoryMgr* mgr) {
    mgr->RegisterFactory(TplSObjectFactory<SLinearInterpolator>());
    mgr->RegisterFactory(TplSObjectFactory<SAccelerateInterpolator>());
    mgr->RegisterFactory(TplSObjectFactory<SDecelerateInterpolator>());
    mgr->RegisterFactory(TplSObjectFactory<SAccelerateDecelerateInterpolator>());
    mgr->RegisterFactory(TplSObjectFactory<SAnticipateInterpolator>());
    mgr->RegisterFactory(TplSObjectFactory<SOvershootInterpolator>());
    mgr->RegisterFactory(TplSObjectFactory<SBounceInterpolator>());
    mgr->RegisterFactory(TplSObjectFactory<SCycleInterpolator>());
}

IInterpolator* CreateInterpolator(const SStringW& desc) {
    SApplication* app = SApplication::getSingletonPtr();
    std::vector<SStringW> parts;
    SplitString(desc, L',', parts);
    if (!app || parts.empty()) return nullptr;
    SStringW tag = parts[0];
    tag.Trim();
    // Tags are registered in their own spelling; the attribute may use any
    // case.
    static const wchar_t* const kTags[] = {
        L"linear",     L"accelerate", L"decelerate", L"accelerateDecelerate",
        L"anticipate", L"overshoot",  L"bounce",     L"cycle"};
    for (const wchar_t* t : kTags)
        if (tag.CompareNoCase(t) == 0) tag = t;
    auto* obj = dynamic_cast<IInterpolator*>(app->CreateObject({tag, OT_INTERPOLATOR}));
    if (!obj) {
        ZWLOG(LOG_LEVEL_WARN, L"no interpolator %s", tag.c_str());
        return nullptr;
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        int colon = parts[i].Find(L':');
        // Parts without a key before the colon are skipped, and the result of SetAttribute is not
        // checked, so a bad parameter does not stop the creation.
        if (colon <= 0) continue;
        SStringW key = parts[i].Left(colon), value = parts[i].Mid(colon + 1);
        key.Trim();
        value.Trim();
        obj->SetAttribute(key, value, TRUE);
    }
    return obj;
}

}  // namespace SOUI
