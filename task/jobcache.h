// The cache of the documents of host-printed jobs: the one place that knows
// which print numbers may name a file there and where a job's downloaded
// document lies, "<cache folder><print number>.zarixpdf" (the cache folder
// of CAppContext::GetCacheFileDir).  The copies that stamping makes beside
// it add "-<template id>" to that name (CUtility::GetCacheFilePath).
//
// Threads: any.
#pragma once

#include <string>

#include "platform/soui/core/sstring.h"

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
