/*
 * Keeps the print queue so that finding a job by number, by row or by printer stays fast in long
 * lists. Jobs lie in slots; a delete only empties its slot, and a binary indexed tree over the
 * filled slots converts between slots and visible rows. A multimap from print number to slot, the
 * set of slots with an order number and the job count per printer are kept in step with the slots
 * by each change. SetData groups and numbers the jobs, getView binds them by row, and button
 * clicks go back to the owner with the job's print number. Methods ending in NoLock expect the
 * caller to hold m_lock.
 */
#include "desktop/adapter/printmcadapter.h"

#include <iterator>
#include <utility>
#include <vector>

#include "common/utility.h"
#include "platform/soui/core/slog.h"

using namespace SOUI;

// The last value is the display group, 1 at the top: printing, queued, converting, waiting for a
// scan, then the rest. It must stay within 1 to 5, because SortByStatusNoLock uses it unchecked to
// index five vectors. The text of status 0 is a format that takes two integers; the others are
// shown as they are.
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
    // Today's jobs show the time, such as 09:05:07, and others the date, such as 2024-03-09. The
    // whole date is compared, so a job from 23:59 yesterday already shows its date.
    if (c.wYear == now.wYear && c.wMonth == now.wMonth && c.wDay == now.wDay)
        text.Format(L"%02d:%02d:%02d", c.wHour, c.wMinute, c.wSecond);
    else
        text.Format(L"%d-%02d-%02d", c.wYear, c.wMonth, c.wDay);
    return text;
}

// Null when there is no owner or it is another kind of window; the callers then treat the list as
// having no selection.
SMCListViewMuEx* CPrintMcAdapter::List() const {
    return m_pOwner && m_pOwner->IsClass(SMCListViewMuEx::GetClassName())
               ? static_cast<SMCListViewMuEx*>(m_pOwner)
               : nullptr;
}

namespace {

// The lowest set bit of i, by two's complement on an unsigned value: 12 (binary 1100) gives 4.
// Zero gives zero, so a loop that steps by it must stop at, or never start from, 0.
size_t LowBit(size_t i) {
    return i & (~i + 1);
}

// The key of a printNo in the index: lower-cased letter by letter, as
// SStringW::CompareNoCase compares.
std::wstring FoldedPrintNo(const SStringW& printNo) {
    SStringW folded = printNo;
    return folded.MakeLower().str();
}

}  // namespace

void CPrintMcAdapter::SetData(const ArrayStruct<_PrintInfo>& jobs) {
    SAutoLock lock(m_lock);
    // The slots must be filled first, since the sort reads its jobs from them and then rebuilds
    // them in the new order. The notice comes once, after both.
    RebuildNoLock(std::vector<_PrintInfo>(jobs.begin(), jobs.end()));
    SortByStatusNoLock();
    ChangedAndCount();
}

void CPrintMcAdapter::SortByStatusNoLock() {
    // Numbers the queued jobs of each printer from 1 in their present order. Four jobs of one
    // printer with the statuses 3, 0, 1, 0 end up as 1, 0, 0, 3; the two queued ones get
    // queueIndex 1 and 2, and the printer's count is 2. Adding, updating or deleting a job does
    // not change these counts.
    m_queueCounts.clear();
    std::vector<_PrintInfo> groups[5];
    for (size_t slot = 0; slot < m_slots.size(); ++slot) {
        if (!m_live[slot]) continue;
        _PrintInfo& job = m_slots[slot];
        int group = PrintQueueStatusOf(job.StatusValue()).group;
        if (group == 2) job.queueIndex = ++m_queueCounts[job.equipmentSn.str()];
        // The job is moved out only after its status and serial number were read; the slots hold
        // emptied records until the rebuild below.
        groups[group - 1].push_back(std::move(job));
    }
    std::vector<_PrintInfo> ordered;
    ordered.reserve(m_liveCount);
    for (auto& g : groups)
        for (auto& job : g) ordered.push_back(std::move(job));
    RebuildNoLock(std::move(ordered));
}

// Afterwards no slot is empty, so slot and row numbers are equal. All slot numbers held from
// before are invalid.
void CPrintMcAdapter::RebuildNoLock(std::vector<_PrintInfo> jobs) {
    m_slots.assign(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
    const size_t n = m_slots.size();
    // Room for the jobs added before the next rebuild, so that the first
    // ones do not reallocate the tree or rehash the index (each O(n)).
    const size_t room = n + n / 2 + 64;
    m_live.reserve(room);
    m_live.assign(n, 1);
    m_liveCount = n;
    // Every slot is filled: entry i of the tree sums lowbit(i) slots.
    m_liveTree.reserve(room + 1);
    m_liveTree.resize(n + 1);
    m_liveTree[0] = 0;
    // For six jobs the entries 1 to 6 are 1, 2, 1, 4, 1, 2. Filling them directly takes one pass
    // instead of one tree update per job.
    for (size_t i = 1; i <= n; ++i) m_liveTree[i] = static_cast<uint32_t>(LowBit(i));
    m_slotsOfPrintNo.clear();
    m_slotsOfPrintNo.reserve(room);
    m_paidSlots.clear();
    m_jobsOfPrinter.clear();
    for (size_t slot = 0; slot < n; ++slot) {
        m_slotsOfPrintNo.emplace(FoldedPrintNo(m_slots[slot].printNo), slot);
        CountNoLock(slot, +1);
    }
}

// The job goes to the end whatever its status; its group counts only at the next sort.
void CPrintMcAdapter::AppendSlotNoLock(const _PrintInfo& job) {
    m_slots.push_back(job);
    m_live.push_back(1);
    // The new entry i sums the slots (i - lowbit(i), i]: the filled ones
    // before it in that range, plus itself.
    const size_t i = m_slots.size();
    uint32_t sum = 1;
    // With seven filled slots the new entry is i = 8 and covers all eight: k runs through 7, 6 and
    // 4, adding 1, 2 and 4 to the job's own 1, which makes 8. Entry 0 must already exist, so that
    // the push below lands on entry i.
    for (size_t k = i - 1; k > i - LowBit(i); k -= LowBit(k)) sum += m_liveTree[k];
    m_liveTree.push_back(sum);
    ++m_liveCount;
    m_slotsOfPrintNo.emplace(FoldedPrintNo(job.printNo), i - 1);
    CountNoLock(i - 1, +1);
}

// Reads the order number and the printer from the slot's record. A change therefore calls it with
// -1 while the old record is still there and with +1 once the new one is in place; any other order
// would leave wrong totals behind.
void CPrintMcAdapter::CountNoLock(size_t slot, int delta) {
    const _PrintInfo& job = m_slots[slot];
    if (!job.orderNo.IsEmpty()) {
        if (delta > 0)
            m_paidSlots.insert(slot);
        else
            m_paidSlots.erase(slot);
    }
    auto it = m_jobsOfPrinter.emplace(job.equipmentId, 0).first;
    it->second += delta;
    // Printers without jobs are dropped, so the map does not grow with each printer ever seen.
    if (it->second <= 0) m_jobsOfPrinter.erase(it);
}

// The row must be below the number of jobs, or the result is one past the last slot; callers check
// it against getCount() first. With five slots and slot 1 empty, the entries 1 to 5 are 1, 1, 1,
// 3, 1. For row 1, step 4 is refused (3 > 1), step 2 is taken with nothing left over, step 1 is
// refused (1 > 0), and the result is slot 2.
size_t CPrintMcAdapter::SlotOfRowNoLock(size_t row) const {
    // Descends the tree to the last entry whose prefix holds at most row
    // filled slots; the slot after it is the row's.
    const size_t n = m_slots.size();
    size_t step = 1;
    while (step * 2 <= n) step *= 2;
    size_t pos = 0;
    size_t left = row;
    for (; step; step /= 2) {
        if (pos + step <= n && m_liveTree[pos + step] <= left) {
            pos += step;
            left -= m_liveTree[pos];
        }
    }
    return pos;
}

// Sums the filled slots before this one; the slot itself is not counted, which makes the result a
// row number starting at 0.
size_t CPrintMcAdapter::RowOfSlotNoLock(size_t slot) const {
    size_t row = 0;
    for (size_t i = slot; i > 0; i -= LowBit(i)) row += m_liveTree[i];
    return row;
}

// The index finds all numbers equal but for case, and the exact comparison then drops the others
// unless ignoreCase is set. When several jobs match, the lowest slot wins, which is the topmost
// row, whatever order the index returns them in.
long CPrintMcAdapter::SlotOfPrintNoNoLock(const SStringW& printNo, bool ignoreCase) const {
    long first = -1;
    const auto range = m_slotsOfPrintNo.equal_range(FoldedPrintNo(printNo));
    for (auto it = range.first; it != range.second; ++it) {
        if (!ignoreCase && m_slots[it->second].printNo.str() != printNo.str()) continue;
        if (first < 0 || it->second < static_cast<size_t>(first)) first = static_cast<long>(it->second);
    }
    return first;
}

int CPrintMcAdapter::RowOfNoLock(const SStringW& printNo) const {
    const long slot = SlotOfPrintNoNoLock(printNo);
    return slot < 0 ? -1 : static_cast<int>(RowOfSlotNoLock(static_cast<size_t>(slot)));
}

bool CPrintMcAdapter::AddItem(const _PrintInfo& job) {
    SAutoLock lock(m_lock);
    AppendSlotNoLock(job);
    ChangedAndCount();
    return true;
}

// The match is exact, so the new record has the same print number and the index needs no change.
// The job keeps its row even if its status now belongs to another group, and the number of jobs
// stays the same, so no count is raised.
bool CPrintMcAdapter::UpdateItem(const _PrintInfo& job) {
    SAutoLock lock(m_lock);
    const long slot = SlotOfPrintNoNoLock(job.printNo);
    if (slot < 0) return false;
    CountNoLock(static_cast<size_t>(slot), -1);
    m_slots[static_cast<size_t>(slot)] = job;
    CountNoLock(static_cast<size_t>(slot), +1);
    notifyDataSetInvalidated();
    return true;
}

bool CPrintMcAdapter::Delete(const SStringW& printNo) {
    SAutoLock lock(m_lock);
    // Unlike the other lookups, a delete ignores case.
    const long found = SlotOfPrintNoNoLock(printNo, true);
    if (found < 0) {
        // Not shown (a job that ended before this run listed it, a repeated
        // notice): nothing to remove, and nothing wrong.
        ZWLOG(LOG_LEVEL_INFO, L"PrintMcAdapter::Delete No Find printNo:%s,jobs:%d", printNo.c_str(),
              getCount());
        return false;
    }
    const size_t slot = static_cast<size_t>(found);
    const auto range = m_slotsOfPrintNo.equal_range(FoldedPrintNo(printNo));
    // Other jobs may share the folded number, so only the index entry that points to this slot is
    // removed.
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second != slot) continue;
        m_slotsOfPrintNo.erase(it);
        break;
    }
    // Must come before the record is cleared, as it reads the order number and printer from it.
    CountNoLock(slot, -1);
    m_slots[slot] = _PrintInfo();  // the record's strings go now
    m_live[slot] = 0;
    // Visits the tree entries whose range includes the slot: for slot 2 of 8 these are 3, 4 and 8.
    for (size_t i = slot + 1; i <= m_slots.size(); i += LowBit(i)) --m_liveTree[i];
    --m_liveCount;
    // Empty slots that outnumber the jobs go at once: each compaction
    // follows at least as many deletes as it moves jobs.
    if (m_slots.size() - m_liveCount > m_liveCount) {
        // Of ten jobs without gaps, the sixth delete gets here, with six empty slots against four
        // jobs. The rows keep their order but the slots are renumbered, so slot must not be used
        // after this.
        std::vector<_PrintInfo> jobs;
        jobs.reserve(m_liveCount);
        for (size_t s = 0; s < m_slots.size(); ++s)
            if (m_live[s]) jobs.push_back(std::move(m_slots[s]));
        RebuildNoLock(std::move(jobs));
    }
    ChangedAndCount();
    return true;
}

ArrayStruct<_PrintInfo> CPrintMcAdapter::GetSelectedItems() {
    SAutoLock lock(m_lock);
    ArrayStruct<_PrintInfo> out;
    if (SMCListViewMuEx* list = List())
        for (int row : list->GetSelList())
            if (row >= 0 && row < getCount())
                out.push_back(m_slots[SlotOfRowNoLock(static_cast<size_t>(row))]);
    return out;
}

std::map<int, SStringW> CPrintMcAdapter::GetSelectedPrintNos() {
    // The selection belongs to the list window and may name rows that no longer exist; those are
    // skipped.
    SAutoLock lock(m_lock);
    std::map<int, SStringW> out;
    if (SMCListViewMuEx* list = List())
        for (int row : list->GetSelList())
            if (row >= 0 && row < getCount())
                out[row] = m_slots[SlotOfRowNoLock(static_cast<size_t>(row))].printNo;
    return out;
}

// Replaces the old row numbers with the present ones and drops jobs that are gone: {2: X, 5: Y}
// becomes {0: X} when X moved to the top and Y was deleted. The result is built apart, because a
// new row number may equal an old key not yet read.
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
    // Slots in ascending order give rows in ascending order.
    for (size_t slot : m_paidSlots)
        out.emplace_hint(out.end(), static_cast<int>(RowOfSlotNoLock(slot)), m_slots[slot].printNo);
    return out;
}

int CPrintMcAdapter::CountJobsOfPrinter(int64_t equipmentId) {
    SAutoLock lock(m_lock);
    const auto it = m_jobsOfPrinter.find(equipmentId);
    return it == m_jobsOfPrinter.end() ? 0 : it->second;
}

ArrayStruct<_PrintInfo> CPrintMcAdapter::GetData() {
    SAutoLock lock(m_lock);
    ArrayStruct<_PrintInfo> out;
    out.reserve(m_liveCount);
    for (size_t slot = 0; slot < m_slots.size(); ++slot)
        if (m_live[slot]) out.push_back(m_slots[slot]);
    return out;
}

// The number of queued jobs as of the last sort; 0 for a printer that had none.
int CPrintMcAdapter::GetQueueCount(const SStringW& equipmentSn) {
    SAutoLock lock(m_lock);
    auto it = m_queueCounts.find(equipmentSn.str());
    return it == m_queueCounts.end() ? 0 : it->second;
}

void CPrintMcAdapter::getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) {
    if (!pItem->GetChildrenCount()) pItem->InitFromXml(xmlTemplate);
    if (position < 0 || position >= getCount()) return;
    const _PrintInfo job = m_slots[SlotOfRowNoLock(static_cast<size_t>(position))];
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
        // Rows the list has disabled keep their check box visible but cannot be toggled.
        check->EnableWindow(!(list && list->IsItemDisabled(position)), FALSE);
        check->SetUserData(row);
    }
    // The click handlers learn their row from this value, so it is written again at each binding,
    // when the panel may stand for another job.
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
    // Only the queued text takes numbers: the second of three jobs shows 2 and 3.
    if (status == 0) {
        auto it = m_queueCounts.find(job.equipmentSn.str());
        text.Format(adapter::Tr(look.text, look.context).c_str(), job.queueIndex,
                    it == m_queueCounts.end() ? 0 : it->second);
    } else if (*look.text) {
        text = adapter::Tr(look.text, look.context);
    }
    if (statusText) statusText->SetWindowText(text);
    // Replaces the printer name set above, so it has to come after it.
    if (status == 5) {
        SStringW scan = adapter::Tr(L"Scan Print");
        adapter::SetTextAndTip(printer, scan, scan);
    }
    const bool failed = status == 3;
    // The cloud's reason for a failed job: the cloud's own texts ("Cancelled")
    // are translated like the status; a host's reason (sent in the host
    // user's language) shows as it came.
    if (statusText)
        statusText->SetToolTipText(failed ? adapter::Tr(job.statusDesc, L"job_reason") : SStringW());
    if (top) top->SetVisible(!failed, FALSE);
    if (retry) retry->SetVisible(failed, FALSE);
    if (statusImg) statusImg->SetAttribute(L"skin", look.skin, FALSE);
    // Moving to the top makes sense only for a queued job that is not already the first of its
    // printer.
    if (top) top->EnableWindow(status == 0 && job.queueIndex != 1, FALSE);

    if (time) {
        SYSTEMTIME created = CUtility::StringToSystemTime(job.createTime);
        SYSTEMTIME now = CUtility::UnixMsToSystemTime(CUtility::GetTimestampMs());
        // The short form is shown and the full creation time is the tip.
        adapter::SetTextAndTip(time, FormatQueueTime(created, now), job.createTime);
    }

    if (top) top->GetEventSet()->subscribeEvent(EventCmd::EventID, &CPrintMcAdapter::OnTopClick, this);
    if (del) del->GetEventSet()->subscribeEvent(EventCmd::EventID, &CPrintMcAdapter::OnDeleteClick, this);
    if (retry) retry->GetEventSet()->subscribeEvent(EventCmd::EventID, &CPrintMcAdapter::OnRetryClick, this);
    if (check) check->GetEventSet()->subscribeEvent(EventCmd::EventID, &CPrintMcAdapter::OnCheckClick, this);
    pItem->GetEventSet()->subscribeEvent(EventItemPanelClick::EventID, &CPrintMcAdapter::OnPanelClick, this);
}

// Copies the job out, so the handler does not depend on the slot while the event runs. False, with
// the record untouched, when the sender carries no row of the list.
bool CPrintMcAdapter::JobOfSender(EventArgs* e, _PrintInfo* job) {
    int row = adapter::RowOfWindow(adapter::SenderWindow(e), getCount());
    if (row < 0) return false;
    *job = m_slots[SlotOfRowNoLock(static_cast<size_t>(row))];
    return true;
}

bool CPrintMcAdapter::RaiseButton(EventArgs* e, int code) {
    _PrintInfo job;
    if (!JobOfSender(e, &job)) return false;
    EventMCItemSubBtnClick evt(m_pOwner);
    evt.nCode = code;
    evt.strText = job.printNo;
    // Only a retry carries the whole record; for the other buttons the print number is enough.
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

// The selection is kept by the list, not here; getView reads it back through the panel's checked
// state.
bool CPrintMcAdapter::OnCheckClick(EventArgs* e) {
    int row = adapter::RowOfWindow(adapter::SenderWindow(e), getCount());
    if (SMCListViewMuEx* list = List(); list && row >= 0) list->ToggleItemSel(row);
    return false;
}

// A click on the row itself changes nothing; only the check box toggles the selection.
bool CPrintMcAdapter::OnPanelClick(EventArgs*) {
    return true;
}
