// Interpolators: map a fraction of an animation's time (0..1) to a fraction
// of its distance.  Animations (the tab control's slide) step through their
// frames on the host's timeline and ask an interpolator where to be.
//
// They are objects of kind OT_INTERPOLATOR made by the application's
// factories under their tags; an "interpolator" attribute names one by its
// tag (compared without case), optionally with its parameters after a
// comma: "accelerate,factor:2", "cycle,cycles:3".
//   linear                  f(t) = t
//   accelerate (factor 1)   t^(2 factor)
//   decelerate (factor 1)   1 - (1 - t)^(2 factor)
//   accelerateDecelerate    (cos((t + 1) pi) / 2) + 0.5
//   anticipate (tension 2)  t^2 ((tension + 1) t - tension)
//   overshoot (tension 2)   (t - 1)^2 ((tension + 1)(t - 1) + tension) + 1
//   bounce                  falls to 1 and bounces three times
//   cycle (cycles 1)        sin(2 pi cycles t)
#pragma once

#include "platform/soui/core/sobject.h"
#include "platform/soui/core/sobjfactory.h"

namespace SOUI {

constexpr int OT_INTERPOLATOR = 6;

class IInterpolator : public SObject {
    SOUI_CLASS_NAME_EX(IInterpolator, SObject, L"interpolator", OT_INTERPOLATOR)

public:
    // input and the answer are fractions; the answer may leave 0..1 for
    // interpolators that overshoot.
    virtual float getInterpolation(float input) const = 0;
};

class SLinearInterpolator : public IInterpolator {
    SOUI_CLASS_NAME(SLinearInterpolator, IInterpolator, L"linear")

public:
    float getInterpolation(float input) const override { return input; }
};

// The base of the interpolators with a "factor" (1 by default).
class SFactorInterpolator : public IInterpolator {
    SOUI_CLASS_NAME(SFactorInterpolator, IInterpolator, L"factorInterpolator")

public:
    SOUI_ATTRS_BEGIN()
    ATTR_FLOAT(L"factor", m_factor, FALSE)
    SOUI_ATTRS_END()

protected:
    float m_factor = 1.0f;
};

class SAccelerateInterpolator : public SFactorInterpolator {
    SOUI_CLASS_NAME(SAccelerateInterpolator, SFactorInterpolator, L"accelerate")

public:
    float getInterpolation(float input) const override;
};

class SDecelerateInterpolator : public SFactorInterpolator {
    SOUI_CLASS_NAME(SDecelerateInterpolator, SFactorInterpolator, L"decelerate")

public:
    float getInterpolation(float input) const override;
};

class SAccelerateDecelerateInterpolator : public IInterpolator {
    SOUI_CLASS_NAME(SAccelerateDecelerateInterpolator, IInterpolator, L"accelerateDecelerate")

public:
    float getInterpolation(float input) const override;
};

// The base of the interpolators with a "tension" (2 by default).
class STensionInterpolator : public IInterpolator {
    SOUI_CLASS_NAME(STensionInterpolator, IInterpolator, L"tensionInterpolator")

public:
    SOUI_ATTRS_BEGIN()
    ATTR_FLOAT(L"tension", m_tension, FALSE)
    SOUI_ATTRS_END()

protected:
    float m_tension = 2.0f;
};

class SAnticipateInterpolator : public STensionInterpolator {
    SOUI_CLASS_NAME(SAnticipateInterpolator, STensionInterpolator, L"anticipate")

public:
    float getInterpolation(float input) const override;
};

class SOvershootInterpolator : public STensionInterpolator {
    SOUI_CLASS_NAME(SOvershootInterpolator, STensionInterpolator, L"overshoot")

public:
    float getInterpolation(float input) const override;
};

class SBounceInterpolator : public IInterpolator {
    SOUI_CLASS_NAME(SBounceInterpolator, IInterpolator, L"bounce")

public:
    float getInterpolation(float input) const override;
};

class SCycleInterpolator : public IInterpolator {
    SOUI_CLASS_NAME(SCycleInterpolator, IInterpolator, L"cycle")

public:
    float getInterpolation(float input) const override;
    SOUI_ATTRS_BEGIN()
    ATTR_FLOAT(L"cycles", m_cycles, FALSE)
    SOUI_ATTRS_END()

protected:
    float m_cycles = 1.0f;
};

// Registers the interpolators above with a factory manager.
void RegisterInterpolators(SObjectFactoryMgr* mgr);
// An interpolator from an attribute value ("tag" or "tag,key:value,...");
// null (with a log line) when the tag names none.  The caller owns the
// reference.
IInterpolator* CreateInterpolator(const SStringW& desc);

}  // namespace SOUI
