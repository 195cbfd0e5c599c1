// The name of a stamped preview copy: which document, stamped with which
// templates.  One copy per combination lives in the cache folder, so that a
// combination seen before opens at once.
//
// The key tags each template with its kind and carries a digest of the
// template's whole record, so that a watermark 5 and a page number 5 never
// share a copy, and a template edited on the service (same id, new text)
// gets a new one.  The document's identity (path, size in bytes and
// modification time) is part of it too: a file replaced at the same path
// never shows the copy of the old one.  The margin template is not part of
// it: margins change only the print parameters, never the stamped file.
#pragma once

#include <cstdint>
#include <string>

#include "common/records/templaterecords.h"
#include "task/advancefeaturetask.h"

// What tells two states of a document apart.
struct AdvanceDocumentIdentity {
    std::wstring path;
    int64_t sizeBytes = -1;       // -1: the file cannot be read
    int64_t modifiedNanosec = 0;  // since the epoch; 0 when unknown
};

// The identity of the file at path as it is now.
AdvanceDocumentIdentity IdentifyDocument(const std::wstring& path);

// A page-number, header or footer template takes part unless it starts
// beyond a known page count (pages > 0 and scopeStart > pages).
bool PageTemplateApplies(const _HostPageNumInfo& tpl, int pages);

// The key text of the stamps the selection asks for on a document of
// `pages` pages (0: unknown): one "kind:id:digest" part per template that
// stamps as the stamping task decides it (WaterMarkStamps,
// PageTemplateStamps; watermark "w", page number "n", header "h", footer
// "f", in this order) and the document's identity.  Empty when no template
// stamps: the document is shown as it is.
std::wstring AdvancePreviewKey(const AdvancePrintSelection& selection,
                               const AdvanceDocumentIdentity& document, int pages);

// The path of the stamped copy in the cache folder: the document's stem,
// "-", the MD5 of the key, ".zarixpdf".  False, with the document's own path,
// when no template stamps.
bool AdvancePreviewPath(const AdvancePrintSelection& selection, const AdvanceDocumentIdentity& document,
                        int pages, std::wstring* path);

// Whether a stamping task's answer is the copy a dialog asked for at
// `planned`: the answered path is that path and a regular file is there.
// Anything else (the task stamped nothing and answered the document
// itself) is not the dialog's to show as a copy, to post again or to delete.
bool IsPlannedCopy(const std::wstring& planned, const std::wstring& answered);
