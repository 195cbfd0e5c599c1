// Two small tasks of the main window: the advertisement with its picture,
// and the names of the fonts that stamping can use.
#pragma once

#include <string>
#include <vector>

#include "common/records/advertiseinfo.h"
#include "common/task/asynctask.h"

enum AdvertTaskType {
    TASK_TYPE_COMPONENT_FONTS = 61,
    TASK_TYPE_GET_ADVERTISE = 79,
};

// Where the picture of an advert lies: the data root's "Setting/" folder and
// the file name of the advert's address, as a safe base name inside that
// folder.  Empty without a data folder or an address.
std::wstring AdvertImagePath(const AdvertiseInfo& advert);

// Fetches the advertisement list and makes the first advert's picture a
// local file (fetched only when it is not there yet).  0 with a pointer to
// the first advert, its localImagePath filled; 1 with the list reply (ResArrayStruct<AdvertiseInfo>)
// when the list is empty or the picture cannot be fetched.  A list that
// cannot be had ends the task without a result.
class CGetAdvertiseTask : public CTask, public TaskReports<AdvertiseInfo, ResArrayStruct<AdvertiseInfo>> {
public:
    explicit CGetAdvertiseTask(ITaskSink* sink);
    bool Run() override;
};

// The font names of the document component library: always 0 with a pointer
// to the list (std::vector<std::wstring>), empty without the library.
class CZarixComponentFontTask : public CTask, public TaskReports<std::vector<std::wstring>> {
public:
    explicit CZarixComponentFontTask(ITaskSink* sink);
    bool Run() override;
};
