// A stand-in for a template task that answers at once: it takes the given
// type id (a taken name's id, for instance), reports the given code without
// data and reports as Real does, so a dialog's factory of Real hands it out.
#pragma once

#include "common/task/asynctask.h"

template <class Real>
class BareAnswerTask : public CTask, public Real::Reports {
public:
    BareAnswerTask(ITaskSink* sink, int type, int code) : CTask(sink, 0), m_code(code) { SetType(type); }
    bool Run() override {
        ReportResult(*this, m_code);
        return m_code == 0;
    }

private:
    int m_code;
};
