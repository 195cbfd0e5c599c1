// CAdvanFeaturesModule: the process-wide store of the advanced-feature
// templates of the signed-in account as the print dialogs last loaded them:
// margin templates, text watermarks, image watermarks, page numbers, page
// headers and page footers.  The dialogs put the lists the template list
// tasks fetched into it and read single templates back by their position
// in the list (the position of the entry in a combo box).  It holds copies
// only and sends nothing anywhere.
//
// Threads: any operation may be called from any thread.  Each list has a
// lock of its own, held for the whole operation and never together with
// another one, except by ClearAll, which takes all six in the order of the
// fields below.  Records go in and out by value; no caller ever holds a
// reference into a list.
//
// Page-number kinds (the kind argument): 0 page numbers, 1 page headers,
// 2 page footers (PageNumKind of the REST client).  Any other kind names no
// list: setting or clearing changes nothing, reading finds nothing.
#pragma once

#include "common/jsonstruct.h"
#include "common/records/templaterecords.h"
#include "platform/soui/core/slock.h"

class CAdvanFeaturesModule {
public:
    static CAdvanFeaturesModule& GetInstance();

    // A store of its own (tests; the programs use GetInstance()).
    CAdvanFeaturesModule() = default;
    virtual ~CAdvanFeaturesModule() = default;
    CAdvanFeaturesModule(const CAdvanFeaturesModule&) = delete;
    CAdvanFeaturesModule& operator=(const CAdvanFeaturesModule&) = delete;

    // Replace a list with a copy of the argument.
    void SetMarginTemplates(ArrayStruct<_HostMarginTemplateInfo> list);
    void SetWaterMarks(ArrayStruct<_HostWaterMarkInfo> list);
    void SetImageWaterMarks(ArrayStruct<_HostWaterMarkInfo> list);
    void SetPageNums(ArrayStruct<_HostPageNumInfo> list, int kind);

    // The entry at index (from 0) with *found true; a new default record
    // with *found false when the index is outside the list.
    _HostMarginTemplateInfo GetMarginTemplate(int index, bool* found);
    _HostWaterMarkInfo GetWaterMark(int index, bool* found);
    _HostWaterMarkInfo GetImageWaterMark(int index, bool* found);
    _HostPageNumInfo GetPageNum(int index, bool* found, int kind);

    // Copies of whole lists.
    ArrayStruct<_HostMarginTemplateInfo> GetMarginTemplates();
    ArrayStruct<_HostWaterMarkInfo> GetWaterMarks();
    ArrayStruct<_HostWaterMarkInfo> GetImageWaterMarks();
    ArrayStruct<_HostPageNumInfo> GetPageNums(int kind);

    void ClearMarginTemplates();
    void ClearWaterMarks();
    void ClearImageWaterMarks();
    void ClearPageNums(int kind);
    // Empties all six lists as one step.
    void ClearAll();

private:
    template <class T>
    struct Guarded {
        SOUI::SCriticalSection lock;
        ArrayStruct<T> list;
    };
    // The page-number list of a kind; null for an unknown kind.
    Guarded<_HostPageNumInfo>* PageNumsOf(int kind);

    template <class T>
    static void Replace(Guarded<T>& g, ArrayStruct<T>&& list);
    template <class T>
    static T Entry(Guarded<T>& g, int index, bool* found);
    template <class T>
    static ArrayStruct<T> Copy(Guarded<T>& g);
    template <class T>
    static void Clear(Guarded<T>& g);

    // In the order ClearAll takes the locks.
    Guarded<_HostWaterMarkInfo> m_waterMarks;
    Guarded<_HostWaterMarkInfo> m_imageWaterMarks;
    Guarded<_HostMarginTemplateInfo> m_margins;
    Guarded<_HostPageNumInfo> m_pageNums;
    Guarded<_HostPageNumInfo> m_pageHeaders;
    Guarded<_HostPageNumInfo> m_pageFooters;
};
