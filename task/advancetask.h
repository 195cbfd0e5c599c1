// CAdvanceCTask: the base of the tasks that stamp documents (host printing,
// watermark and advanced-feature previews).  It adds the two builders that
// turn a watermark or page-number template into the component's stamping
// parameters; the caller stamps only when the builder sets *stamp to true.
#pragma once

#include "common/task/asynctask.h"
#include "module/advancefeatureparams.h"

class CAdvanceCTask : public CTask {
public:
    explicit CAdvanceCTask(ITaskSink* sink) : CTask(sink, 0) {}

    virtual AdvanceFeatureParam MakeWaterMarkParam(_HostWaterMarkInfo info, int unused, bool* stamp) {
        return ::MakeWaterMarkParam(std::move(info), unused, stamp);
    }
    virtual PageNumParam MakePageNumParam(_HostPageNumInfo info, bool* stamp) {
        return ::MakePageNumParam(std::move(info), stamp);
    }
};
