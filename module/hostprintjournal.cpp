/*
 * Keeps a map of print jobs in step with an append-only text file, one JSON object per line.
 * Loading replays the lines in file order, so the last line for a print number decides its entry.
 * A durable change takes m_lock, then the file lock, reads in what another process wrote, updates
 * the map, appends one line and may then rewrite the file. Once the file cannot be used, m_durable
 * is false and the same calls work on the map alone.
 */
#include "module/hostprintjournal.h"

#include <fcntl.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <sstream>

#include "common/appcontext.h"
#include "common/filelock.h"
#include "common/textencoding.h"
#include "platform/fsutil/fsutil.h"
#include "platform/soui/core/slog.h"

namespace {

const wchar_t kJournalFileName[] = L"HostPrint.journal";

// Rewrite the file once it holds this many more lines than live entries.
constexpr uint64_t kCompactSlack = 64;

// Loops because write may take only part of the bytes: of 100, a first call may take 60, and the
// next starts at offset 60 with 40 left. A signal (EINTR) retries; a result of 0 counts as
// failure, so the loop cannot spin.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The empty indentation keeps the value on one line, and line breaks inside strings are escaped,
// so a newline in the file can only end an entry. The loading code splits on that.
std::string CompactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

// A missing or null key is success and leaves *out at its default, which matches EntryToLine
// leaving out empty and zero fields. Only a value of the wrong type or range fails.
bool ReadInt64(const Json::Value& value, const char* key, int64_t* out) {
    const Json::Value& v = value[key];
    if (v.isNull()) return true;
    if (!v.isInt64()) return false;
    *out = v.asInt64();
    return true;
}

// isInt also checks the 32-bit range, so 3000000000 is refused rather than cut down.
bool ReadInt(const Json::Value& value, const char* key, int32_t* out) {
    const Json::Value& v = value[key];
    if (v.isNull()) return true;
    if (!v.isInt()) return false;
    *out = v.asInt();
    return true;
}

bool ReadText(const Json::Value& value, const char* key, std::string* out) {
    const Json::Value& v = value[key];
    if (v.isNull()) return true;
    if (!v.isString()) return false;
    *out = v.asString();
    return true;
}

bool ReadWide(const Json::Value& value, const char* key, std::wstring* out) {
    std::string text;
    if (!ReadText(value, key, &text)) return false;
    *out = Utf8ToWide(text);
    return true;
}

}  // namespace

const char* HostPrintStepName(HostPrintStep step) {
    switch (step) {
        case HostPrintStep::Taken:
            return "taken";
        case HostPrintStep::Submitting:
            return "submitting";
        case HostPrintStep::Created:
            return "created";
        case HostPrintStep::Spooled:
            return "spooled";
        case HostPrintStep::Finished:
            return "finished";
        case HostPrintStep::Reported:
            return "reported";
    }
    return "unknown";
}

// Built once on the first call and never deleted, so it stays usable during process exit. The file
// name is appended to the root with no separator, and an empty root gives an empty path, hence a
// memory-only journal.
CHostPrintJournal* CHostPrintJournal::GetInstance() {
    static CHostPrintJournal* const instance = [] {
        std::wstring root = CAppContext::GetInstance().GetDataRootDir();
        return new CHostPrintJournal(root.empty() ? std::wstring() : root + kJournalFileName);
    }();
    return instance;
}

CHostPrintJournal::CHostPrintJournal(std::wstring path) : m_path(std::move(path)) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_path.empty()) return;
    // Loading may itself write, to end an unfinished last line, so the file lock is held here as
    // it is for a change.
    CFileLock fileLock(m_path);
    if (!OpenNoLock()) {
        ZWLOG(SOUI::LOG_LEVEL_ERROR,
              L"the print journal %s cannot be used; jobs are journalled in memory only", m_path.c_str());
    }
}

CHostPrintJournal::~CHostPrintJournal() {
    if (m_fd >= 0) close(m_fd);
}

// Takes no lock: m_durable is atomic.
bool CHostPrintJournal::IsDurable() const {
    return m_durable;
}

// Writes the whole entry, not a difference, so one line is enough to restore it. printNo,
// equipmentId and step are always present; the others appear only when set. A new field needs its
// counterpart in LineToEntry, or it is lost on reload and on the next compaction.
std::string CHostPrintJournal::EntryToLine(const HostPrintJournalEntry& entry) {
    Json::Value v(Json::objectValue);
    v["printNo"] = WideToUtf8(entry.printNo);
    v["equipmentId"] = Json::Int64(entry.equipmentId);
    v["step"] = static_cast<int>(entry.step);
    if (!entry.printerName.empty()) v["printer"] = WideToUtf8(entry.printerName);
    if (entry.cupsJobId != 0) v["cupsJobId"] = entry.cupsJobId;
    if (!entry.cupsJobName.empty()) v["cupsJobName"] = entry.cupsJobName;
    if (entry.cupsJobCreated != 0) v["cupsJobCreated"] = Json::Int64(entry.cupsJobCreated);
    if (!entry.jobJson.empty()) v["job"] = entry.jobJson;
    if (!entry.finalStatus.empty()) v["status"] = WideToUtf8(entry.finalStatus);
    if (!entry.statusDesc.empty()) v["statusDesc"] = WideToUtf8(entry.statusDesc);
    if (entry.docPages != 0) v["docPages"] = entry.docPages;
    if (entry.printedPages != 0) v["printedPages"] = entry.printedPages;
    if (entry.reportedAtMs != 0) v["reportedAt"] = Json::Int64(entry.reportedAtMs);
    return CompactJson(v) + "\n";
}

// Returns false for anything unreadable and writes *entry only on success. The line comes without
// its newline, and failIfExtra refuses text after the object, such as two lines run together.
bool CHostPrintJournal::LineToEntry(const std::string& line, HostPrintJournalEntry* entry, bool* removed) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["failIfExtra"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value v;
    std::string errors;
    if (!reader->parse(line.data(), line.data() + line.size(), &v, &errors) || !v.isObject()) return false;
    HostPrintJournalEntry e;
    if (!v["printNo"].isString() || !ReadWide(v, "printNo", &e.printNo) || e.printNo.empty()) return false;
    *removed = v["removed"].isBool() && v["removed"].asBool();
    // A removal line carries only the print number, so the remaining fields are not looked at.
    if (*removed) {
        *entry = e;
        return true;
    }
    int32_t step = 0;
    if (!ReadInt64(v, "equipmentId", &e.equipmentId) || !ReadInt(v, "step", &step) ||
        !ReadWide(v, "printer", &e.printerName) || !ReadInt(v, "cupsJobId", &e.cupsJobId) ||
        !ReadText(v, "job", &e.jobJson) || !ReadWide(v, "status", &e.finalStatus) ||
        !ReadWide(v, "statusDesc", &e.statusDesc) || !ReadInt(v, "docPages", &e.docPages) ||
        !ReadInt(v, "printedPages", &e.printedPages) || !ReadInt64(v, "reportedAt", &e.reportedAtMs) ||
        !ReadText(v, "cupsJobName", &e.cupsJobName) || !ReadInt64(v, "cupsJobCreated", &e.cupsJobCreated)) {
        return false;
    }
    // Checked before the cast to the enum. A missing step stays 0, below Taken (1), and is
    // refused, as is 7, above Reported (6).
    if (step < static_cast<int>(HostPrintStep::Taken) || step > static_cast<int>(HostPrintStep::Reported)) {
        return false;
    }
    e.step = static_cast<HostPrintStep>(step);
    *entry = std::move(e);
    return true;
}

void CHostPrintJournal::ApplyLineNoLock(const std::string& line) {
    if (line.empty()) return;
    // Unreadable and removal lines count too: they take up room in the file, and a compaction
    // drops them.
    ++m_lines;
    HostPrintJournalEntry entry;
    bool removed = false;
    if (!LineToEntry(line, &entry, &removed)) {
        // A line cut short by a crash, or damage: the entry keeps its last
        // complete step.
        ZLOG(SOUI::LOG_LEVEL_ERROR, "print journal: a line of %d bytes is unreadable",
             static_cast<int>(line.size()));
        return;
    }
    if (removed) {
        m_entries.erase(entry.printNo);
    } else {
        // The entry is moved inside the assignment, after its print number has already selected
        // the slot.
        m_entries[entry.printNo] = std::move(entry);
    }
}

// Starts from nothing: the old descriptor, entries and counters go first, so a failure leaves an
// empty, non-durable journal. Nothing reopens the file after that, since the later callers return
// early when m_durable is false.
bool CHostPrintJournal::OpenNoLock() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_durable = false;
    m_entries.clear();
    m_lines = 0;
    m_fileSize = 0;
    const std::string path = WideToUtf8(m_path);
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) platform::MakeFolderTree(path.substr(0, slash));
    // O_APPEND puts each write at the current end of the file, even after another process has
    // added lines. O_NOFOLLOW makes the open fail when the path's last part is a symbolic link.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    struct stat st {};
    // Only a regular file owned by the effective user is used as the journal.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return false;
    }
    // The mode given to open applies only to a new file; an existing one with group or other bits,
    // such as 0644, is narrowed here.
    if ((st.st_mode & 077) != 0) fchmod(fd, 0600);
    std::string content;
    char buffer[65536];
    off_t offset = 0;
    while (true) {
        ssize_t n = pread(fd, buffer, sizeof(buffer), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        content.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            // An unfinished last line: ignored, and ended so that the next
            // line starts on its own.
            ++m_lines;
            WriteAll(fd, "\n");
            content += "\n";
            break;
        }
        ApplyLineNoLock(content.substr(start, end - start));
        start = end + 1;
    }
    m_fd = fd;
    m_durable = true;
    // Includes the newline added above, so the next reload does not take it for another process's
    // addition.
    m_fileSize = content.size();
    m_fileInode = st.st_ino;
    return true;
}

void CHostPrintJournal::ReloadIfChangedNoLock() {
    if (m_path.empty() || !m_durable) return;
    struct stat st {};
    // Looks at the path rather than m_fd: after a replacement by another process, m_fd still
    // refers to the old file, and only the path shows the new inode.
    if (stat(WideToUtf8(m_path).c_str(), &st) != 0) {
        OpenNoLock();
        return;
    }
    // Another inode means the file was replaced, a smaller size that it was cut. Either way the
    // known offset is meaningless and everything is read again.
    if (st.st_ino != m_fileInode || static_cast<uint64_t>(st.st_size) < m_fileSize) {
        OpenNoLock();
        return;
    }
    if (static_cast<uint64_t>(st.st_size) == m_fileSize) return;
    // Another process appended: read what it added.
    std::string added;
    char buffer[65536];
    off_t offset = static_cast<off_t>(m_fileSize);
    while (true) {
        ssize_t n = pread(m_fd, buffer, sizeof(buffer), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        added.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    size_t start = 0;
    while (true) {
        size_t end = added.find('\n', start);
        if (end == std::string::npos) break;
        ApplyLineNoLock(added.substr(start, end - start));
        start = end + 1;
    }
    // Advances only past complete lines. With 150 bytes added and the last newline at index 119,
    // start is 120, and the remaining 30 bytes are read again next time, when their line may be
    // complete.
    m_fileSize += start;
}

// The counters move only on success. Counting our own bytes in m_fileSize keeps the next reload
// from reading this line back as foreign.
bool CHostPrintJournal::AppendNoLock(const std::string& line, bool flush) {
    if (!m_durable) return false;
    if (!WriteAll(m_fd, line) || (flush && fdatasync(m_fd) != 0)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "print journal: writing failed (errno %d)", errno);
        return false;
    }
    ++m_lines;
    m_fileSize += line.size();
    return true;
}

void CHostPrintJournal::CompactIfNeededNoLock() {
    // With 10 live entries, 74 lines are still left alone and 75 cause a rewrite, which brings the
    // count back to 10.
    if (!m_durable || m_lines <= m_entries.size() + kCompactSlack) return;
    std::string content;
    for (const auto& [printNo, entry] : m_entries) content += EntryToLine(entry);
    // On failure the old file and descriptor stay in use, and the next change tries again.
    if (!platform::WriteFileAtomically(WideToUtf8(m_path), content, 0600)) return;
    // The file was replaced; continue on the new one.
    OpenNoLock();
}

bool CHostPrintJournal::WriteStepNoLock(const HostPrintJournalEntry& entry, bool mayFlush) {
    if (!m_durable) {
        m_entries[entry.printNo] = entry;
        return false;
    }
    CFileLock fileLock(m_path);
    // Must come before the map is changed: a reload may clear the map or replay older lines, and
    // would wipe out the new step.
    ReloadIfChangedNoLock();
    // A step recorded again for the same spooler job (more of its fields
    // known) is not flushed again: its first line on the disk already holds
    // what a restart needs.
    const auto before = m_entries.find(entry.printNo);
    // Worked out before the assignment below, which overwrites the entry that before points to;
    // afterwards the comparison would always be true.
    const bool again = before != m_entries.end() && before->second.step == entry.step &&
                       before->second.cupsJobId == entry.cupsJobId;
    m_entries[entry.printNo] = entry;
    bool ok = AppendNoLock(EntryToLine(entry), mayFlush && NeedsFlush(entry.step) && !again);
    CompactIfNeededNoLock();
    return ok;
}

bool CHostPrintJournal::Record(const HostPrintJournalEntry& entry) {
    return RecordStep(entry, true);
}

bool CHostPrintJournal::RecordUnflushed(const HostPrintJournalEntry& entry) {
    return RecordStep(entry, false);
}

bool CHostPrintJournal::RecordStep(const HostPrintJournalEntry& entry, bool mayFlush) {
    std::function<void(const HostPrintJournalEntry&)> hook;
    bool ok;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ok = WriteStepNoLock(entry, mayFlush);
        hook = m_hook;
    }
    // Called on a copy after m_lock is released, because the mutex is not recursive and a hook
    // that uses the journal would deadlock. It runs even when the write failed.
    if (hook) hook(entry);
    return ok;
}

bool CHostPrintJournal::FlushToDisk() {
    // A copy of the descriptor is flushed outside the lock, so that the
    // other threads' steps are not held up by the disk.  A compaction that
    // replaced the file meanwhile wrote the new one whole to the disk.
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_durable) return false;
        // The duplicate stays valid if a reopen closes m_fd meanwhile; the bare number could by
        // then belong to another file.
        fd = fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    }
    const bool ok = fd >= 0 && fdatasync(fd) == 0;
    if (!ok) ZLOG(SOUI::LOG_LEVEL_ERROR, "print journal: flushing failed (errno %d)", errno);
    if (fd >= 0) close(fd);
    return ok;
}

// False means the entry was unknown or, in a durable journal, that its removal line could not be
// written; in that second case it is already gone from the map.
bool CHostPrintJournal::Remove(const std::wstring& printNo) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_durable) return m_entries.erase(printNo) > 0;
    CFileLock fileLock(m_path);
    ReloadIfChangedNoLock();
    if (m_entries.erase(printNo) == 0) return false;
    Json::Value v(Json::objectValue);
    v["printNo"] = WideToUtf8(printNo);
    v["removed"] = true;
    bool ok = AppendNoLock(CompactJson(v) + "\n", false);
    CompactIfNeededNoLock();
    return ok;
}

bool CHostPrintJournal::Contains(const std::wstring& printNo) {
    std::lock_guard<std::mutex> lock(m_lock);
    ReloadIfChangedNoLock();
    return m_entries.count(printNo) != 0;
}

// entry may be null to test for presence only; it is left untouched when nothing is found.
bool CHostPrintJournal::Find(const std::wstring& printNo, HostPrintJournalEntry* entry) {
    std::lock_guard<std::mutex> lock(m_lock);
    ReloadIfChangedNoLock();
    auto it = m_entries.find(printNo);
    if (it == m_entries.end()) return false;
    if (entry) *entry = it->second;
    return true;
}

// Returns copies in the text order of the print numbers, not by time: "10" comes before "9".
std::vector<HostPrintJournalEntry> CHostPrintJournal::Entries(int64_t equipmentId) {
    std::lock_guard<std::mutex> lock(m_lock);
    ReloadIfChangedNoLock();
    std::vector<HostPrintJournalEntry> out;
    for (const auto& [printNo, entry] : m_entries) {
        if (entry.equipmentId == equipmentId) out.push_back(entry);
    }
    return out;
}

std::vector<HostPrintJournalEntry> CHostPrintJournal::AllEntries() {
    std::lock_guard<std::mutex> lock(m_lock);
    ReloadIfChangedNoLock();
    std::vector<HostPrintJournalEntry> out;
    for (const auto& [printNo, entry] : m_entries) out.push_back(entry);
    return out;
}

// An empty function turns the hook off. A step already past its copy of the old hook still calls
// that one.
void CHostPrintJournal::SetStepHook(std::function<void(const HostPrintJournalEntry&)> hook) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hook = std::move(hook);
}
