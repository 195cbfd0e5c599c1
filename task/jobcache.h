// The cache of the documents of host-printed jobs: the one place that knows
// which print numbers may name a file there and where a job's downloaded
// document lies, "<cache folder><print number>.zarixpdf" (the cache folder
// of CAppContext::GetCacheFileDir).  The copies that stamping makes beside
// it add "-<template id>" to that name (CUtility::GetCacheFilePath).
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

// The job's downloaded document; empty when the print number may not name
// a file (IsSafeJobCacheName) or there is no cache folder (no data root).
std::wstring JobCacheFile(const SOUI::SStringW& printNo);

// Removes the job's downloaded document, once its job needs it no more.  A
// folder of that name is left: it is not one of ours.  Nothing for a print
// number that may not name a file.
void DeleteJobCacheFile(const SOUI::SStringW& printNo);

// Every file the preparing of a job may have left in the cache folder: the
// job's own file first, then one per combination of its templates in their
// order (each stamp that ran adds "-<template id>" to the name).  Exact
// names, never a pattern: another job's number may begin with this one's.
// Empty when the print number may not name a file.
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
