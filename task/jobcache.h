// The cache of the documents of cloud jobs: the one place that knows where
// a job's document lies in the cache folder (CAppContext::GetCacheFileDir)
// and what the stamping of it may leave there.  Names follow the cache
// folder's one rule (common/cachename.h): "<print number>.zarixpdf" for a
// print number that is a plain name, else a hash of it, and the stamped
// copies add "-<template id>" for each template stamped, in order.  The
// conversion of a document keeps the converted PDF there and host printing
// looks for it there, both through JobCacheFile.
//
// Threads: any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/soui/core/sstring.h"

class CHostPrintJournal;
struct _PrintInfo;

// Whether the print number names a file of the cache: every print number
// but the empty one (whatever else the cloud sent is reduced to a safe name
// by JobCacheFile).  Pure.
bool IsSafeJobCacheName(const SOUI::SStringW& printNo);

// The job's document in the cache, or with templateIds its copy stamped with
// those templates in that order: one name inside the folder per print number
// and list of ids, never another job's or another kind's.  Empty for an
// empty print number or when there is no cache folder (no data root).
std::wstring JobCacheFile(const SOUI::SStringW& printNo, const std::vector<int64_t>& templateIds = {});

// Removes the job's document, once its job needs it no more.  A folder of
// that name is left: it is not one of ours.
void DeleteJobCacheFile(const SOUI::SStringW& printNo);

// Every file the preparing of a job may have left in the cache folder: the
// job's own file first, then one per combination of its templates in their
// order (JobCacheFile with the ids of the stamps that ran).  Exact names,
// never a pattern: another job's number may begin with this one's.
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
