#include "desktop/adapter/printmcadapter.h"

#include <vector>

#include "common/utility.h"
#include "platform/soui/core/slog.h"

using namespace SOUI;

PrintQueueStatusLook PrintQueueStatusOf(int status) {
    switch (status) {
        case -1:
            return {L"In preparation", L"", L"skin_queue", 5};
        case 0:
            return {L"In the queue (%d/%d)", L"", L"skin_queue", 2};
        case 1:
            return {L"Is the print", L"", L"skin_printing", 1};
        case 2:
            return {L"Printing succeeded", L"main", L"skin_success", 5};
        case 3:
            return {L"Printing failed", L"", L"skin_cancel", 5};
        case 5:
            return {L"Waiting for sweeping code", L"", L"skin_scan", 4};
        case 6:
            return {L"Wait for the conversion", L"", L"skin_convert", 3};
        default:  // 4 and every unknown code
            return {L"", L"", L"skin_null", 5};
    }
}

SStringW FormatQueueTime(const SYSTEMTIME& c, const SYSTEMTIME& now) {
    SStringW text;
    if (c.wYear == now.wYear && c.wMonth == now.wMonth && c.wDay == now.wDay)
        text.Format(L"%02d:%02d:%02d", c.wHour, c.wMinute, c.wSecond);
    else
        text.Format(L"%d-%02d-%02d", c.wYear, c.wMonth, c.wDay);
    return text;
}

SMCListViewMuEx* CPrintMcAdapter::List() const {
    return m_pOwner && m_pOwner->IsClass(SMCListViewMuEx::GetClassName())
               ? static_cast<SMCListViewMuEx*>(m_pOwner)
               : nullptr;
}

void CPrintMcAdapter::SetData(const ArrayStruct<_PrintInfo>& jobs) {
    SAutoLock lock(m_lock);
    m_queueCounts.clear();
    if (&jobs != &m_PrintDatas) m_PrintDatas = jobs;
    SortByStatusNoLock();
    ChangedAndCount();
}

void CPrintMcAdapter::SortByStatusNoLock() {
    std::vector<_PrintInfo> groups[5];
    for (auto& job : m_PrintDatas) {
        int group = PrintQueueStatusOf(job.StatusValue()).group;
        if (group == 2) job.queueIndex = ++m_queueCounts[job.equipmentSn.str()];
        groups[group - 1].push_back(std::move(job));
    }
    m_PrintDatas.clear();
    for (auto& g : groups)
        for (auto& job : g) m_PrintDatas.push_back(std::move(job));
    ReindexNoLock();
}

void CPrintMcAdapter::ReindexNoLock() {
    m_rowOfPrintNo.clear();
    m_rowOfPrintNo.reserve(m_PrintDatas.size());
    // emplace keeps the first row of a printNo that appears twice.
    for (size_t i = 0; i < m_PrintDatas.size(); ++i) m_rowOfPrintNo.emplace(m_PrintDatas[i].printNo.str(), i);
}

int CPrintMcAdapter::RowOfNoLock(const SStringW& printNo) const {
    const auto it = m_rowOfPrintNo.find(printNo.str());
    return it == m_rowOfPrintNo.end() ? -1 : static_cast<int>(it->second);
}

bool CPrintMcAdapter::AddItem(const _PrintInfo& job) {
    SAutoLock lock(m_lock);
    m_rowOfPrintNo.emplace(job.printNo.str(), m_PrintDatas.size());
    AppendNoLock(m_PrintDatas, job);
    return true;
}

bool CPrintMcAdapter::UpdateItem(const _PrintInfo& job) {
    SAutoLock lock(m_lock);
    const int row = RowOfNoLock(job.printNo);
    if (row < 0) return false;
    m_PrintDatas[static_cast<size_t>(row)] = job;
    notifyDataSetInvalidated();
    return true;
}

bool CPrintMcAdapter::Delete(const SStringW& printNo) {
    SAutoLock lock(m_lock);
    const int row = RowOfNoLock(printNo);
    if (row >= 0) {
        m_PrintDatas.erase(m_PrintDatas.begin() + row);
        ReindexNoLock();
        ChangedAndCount();
        return true;
    }
    ZWLOG(LOG_LEVEL_ERROR, L"PrintMcAdapter::Delete No Find printNo:%s,m_PrintDatas:%d", printNo.c_str(),
          getCount());
    return false;
}

ArrayStruct<_PrintInfo> CPrintMcAdapter::GetSelectedItems() {
    SAutoLock lock(m_lock);
    ArrayStruct<_PrintInfo> out;
    if (SMCListViewMuEx* list = List())
        for (int row : list->GetSelList())
            if (row >= 0 && row < getCount()) out.push_back(m_PrintDatas[static_cast<size_t>(row)]);
    return out;
}

std::map<int, SStringW> CPrintMcAdapter::GetSelectedPrintNos() {
    SAutoLock lock(m_lock);
    std::map<int, SStringW> out;
    if (SMCListViewMuEx* list = List())
        for (int row : list->GetSelList())
            if (row >= 0 && row < getCount()) out[row] = m_PrintDatas[static_cast<size_t>(row)].printNo;
    return out;
}

void CPrintMcAdapter::GetIndexesOfPrintNos(std::map<int, SStringW>& rows) {
    SAutoLock lock(m_lock);
    std::map<int, SStringW> out;
    for (const auto& entry : rows) {
        const int row = RowOfNoLock(entry.second);
        if (row >= 0) out[row] = entry.second;
    }
    rows.swap(out);
}

std::map<int, SStringW> CPrintMcAdapter::GetPaidPrintNos() {
    SAutoLock lock(m_lock);
    std::map<int, SStringW> out;
    for (size_t i = 0; i < m_PrintDatas.size(); ++i)
        if (!m_PrintDatas[i].orderNo.IsEmpty()) out[static_cast<int>(i)] = m_PrintDatas[i].printNo;
    return out;
}

int CPrintMcAdapter::CountJobsOfPrinter(int64_t equipmentId) {
    SAutoLock lock(m_lock);
    int n = 0;
    for (const auto& j : m_PrintDatas) n += j.equipmentId == equipmentId ? 1 : 0;
    return n;
}

ArrayStruct<_PrintInfo> CPrintMcAdapter::GetData() {
    SAutoLock lock(m_lock);
    return m_PrintDatas;
}

int CPrintMcAdapter::GetQueueCount(const SStringW& equipmentSn) {
    SAutoLock lock(m_lock);
    auto it = m_queueCounts.find(equipmentSn.str());
    return it == m_queueCounts.end() ? 0 : it->second;
}

void CPrintMcAdapter::getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) {
    if (!pItem->GetChildrenCount()) pItem->InitFromXml(xmlTemplate);
    if (position < 0 || position >= getCount()) return;
    const _PrintInfo job = m_PrintDatas[static_cast<size_t>(position)];
    SWindow* check = pItem->FindChildByName(L"check");
    SWindow* printer = pItem->FindChildByName(L"txt_print_name");
    SWindow* name = pItem->FindChildByName(L"txt_name");
    SWindow* statusText = pItem->FindChildByName(L"txt_status");
    SWindow* statusImg = pItem->FindChildByName(L"img_status");
    SWindow* time = pItem->FindChildByName(L"txt_time");
    SWindow* top = pItem->FindChildByName(L"btn_top");
    SWindow* retry = pItem->FindChildByName(L"btn_retry");
    SWindow* del = pItem->FindChildByName(L"btn_delete");
    const ULONG_PTR row = static_cast<ULONG_PTR>(position);

    if (check) {
        check->SetCheck(pItem->IsChecked());
        SMCListViewMuEx* list = List();
        check->EnableWindow(!(list && list->IsItemDisabled(position)), FALSE);
        check->SetUserData(row);
    }
    for (SWindow* w : {top, del, retry})
        if (w) w->SetUserData(row);

    SStringW printerName = job.equipmentAlias.IsEmpty() ? job.equipmentName : job.equipmentAlias;
    printerName = adapter::DoubleAmpersands(printerName);
    adapter::SetTextAndTip(printer, printerName, printerName);
    SStringW file = adapter::DoubleAmpersands(job.fileName);
    adapter::SetTextAndTip(name, file, file);

    const int status = job.StatusValue();
    const PrintQueueStatusLook look = PrintQueueStatusOf(status);
    SStringW text;
    if (status == 0) {
        auto it = m_queueCounts.find(job.equipmentSn.str());
        text.Format(adapter::Tr(look.text, look.context).c_str(), job.queueIndex,
                    it == m_queueCounts.end() ? 0 : it->second);
    } else if (*look.text) {
        text = adapter::Tr(look.text, look.context);
    }
    if (statusText) statusText->SetWindowText(text);
    if (status == 5) {
        SStringW scan = adapter::Tr(L"Scan Print");
        adapter::SetTextAndTip(printer, scan, scan);
    }
    const bool failed = status == 3;
    if (statusText) statusText->SetToolTipText(failed ? job.statusDesc : SStringW());
    if (top) top->SetVisible(!failed, FALSE);
    if (retry) retry->SetVisible(failed, FALSE);
    if (statusImg) statusImg->SetAttribute(L"skin", look.skin, FALSE);
    if (top) top->EnableWindow(status == 0 && job.queueIndex != 1, FALSE);

    if (time) {
        SYSTEMTIME created = CUtility::StringToSystemTime(job.createTime);
        SYSTEMTIME now = CUtility::UnixMsToSystemTime(CUtility::GetTimestampMs());
        adapter::SetTextAndTip(time, FormatQueueTime(created, now), job.createTime);
    }

    if (top) top->GetEventSet()->subscribeEvent(EventCmd::EventID, &CPrintMcAdapter::OnTopClick, this);
    if (del) del->GetEventSet()->subscribeEvent(EventCmd::EventID, &CPrintMcAdapter::OnDeleteClick, this);
    if (retry) retry->GetEventSet()->subscribeEvent(EventCmd::EventID, &CPrintMcAdapter::OnRetryClick, this);
    if (check) check->GetEventSet()->subscribeEvent(EventCmd::EventID, &CPrintMcAdapter::OnCheckClick, this);
    pItem->GetEventSet()->subscribeEvent(EventItemPanelClick::EventID, &CPrintMcAdapter::OnPanelClick, this);
}

bool CPrintMcAdapter::JobOfSender(EventArgs* e, _PrintInfo* job) {
    int row = adapter::RowOfWindow(adapter::SenderWindow(e), getCount());
    if (row < 0) return false;
    *job = m_PrintDatas[static_cast<size_t>(row)];
    return true;
}

bool CPrintMcAdapter::RaiseButton(EventArgs* e, int code) {
    _PrintInfo job;
    if (!JobOfSender(e, &job)) return false;
    EventMCItemSubBtnClick evt(m_pOwner);
    evt.nCode = code;
    evt.strText = job.printNo;
    if (code == PRINT_QUEUE_BTN_RETRY) evt.printInfo = job;
    FireThroughOwner(evt);
    return true;
}

bool CPrintMcAdapter::OnTopClick(EventArgs* e) {
    RaiseButton(e, PRINT_QUEUE_BTN_TOP);
    return true;
}

bool CPrintMcAdapter::OnDeleteClick(EventArgs* e) {
    RaiseButton(e, PRINT_QUEUE_BTN_DELETE);
    return false;
}

bool CPrintMcAdapter::OnRetryClick(EventArgs* e) {
    RaiseButton(e, PRINT_QUEUE_BTN_RETRY);
    return false;
}

bool CPrintMcAdapter::OnCheckClick(EventArgs* e) {
    int row = adapter::RowOfWindow(adapter::SenderWindow(e), getCount());
    if (SMCListViewMuEx* list = List(); list && row >= 0) list->ToggleItemSel(row);
    return false;
}

bool CPrintMcAdapter::OnPanelClick(EventArgs*) {
    return true;
}
