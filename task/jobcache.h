// The cache of the documents of cloud jobs: the one place that knows which
// print numbers may name a file there and where a job's document lies,
// "<cache folder><print number>.zarixpdf" (the cache folder of
// CAppContext::GetCacheFileDir).  The conversion of a document keeps the
// converted PDF there and host printing looks for it there, both through
// JobCacheFile.  The copies that stamping makes beside it add "-<template
// id>" to that name (CUtility::GetCacheFilePath).
//
// Threads: any.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/soui/core/sstring.h"

class CHostPrintJournal;
struct _PrintInfo;

// Whether a print number may name a file of the cache: 1 to 64 ASCII
// letters, digits, "_" or "-", so that it stays a plain name inside the
// folder whatever the cloud sent.  Pure.
bool IsSafeJobCacheName(const SOUI::SStringW& printNo);

// The job's document in the cache: named by the print number when it may
// name a file (IsSafeJobCacheName), else by the MD5 of the print number, so
// that whatever the cloud sent stays one plain name inside the folder and
// the same print number always finds the same file.  Empty for an empty
// print number or when there is no cache folder (no data root).
std::wstring JobCacheFile(const SOUI::SStringW& printNo);

// Removes the job's document, once its job needs it no more.  A folder of
// that name is left: it is not one of ours.
void DeleteJobCacheFile(const SOUI::SStringW& printNo);

// Every file the preparing of a job may have left in the cache folder: the
// job's own file first, then one per combination of its templates in their
// order (each stamp that ran adds "-<template id>" to the name).  Exact
// names, never a pattern: another job's number may begin with this one's.
// Empty when JobCacheFile is.
std::vector<std::wstring> JobCacheFiles(const _PrintInfo& job);

// Deletes the files of JobCacheFiles from the first'th on (1: the stamped
// copies, keeping the downloaded document).
void DeleteJobCacheFiles(const _PrintInfo& job, size_t first);

// Removes from the cache folder every file written before this process
// started that no entry of the journal may still need (JobCacheFiles of its
// job): what a killed run left behind, such as downloads cut short
// (".<file>.tmp-<pid>-XXXXXX"), stamping temporaries, and the documents of
// jobs that ended meanwhile.  Files of this run are newer and stay; folders
// stay.  For
// the process that prints (a clean quit removes the whole folder itself).
// Answers how many files went.
size_t CleanJobCache(CHostPrintJournal& journal);
