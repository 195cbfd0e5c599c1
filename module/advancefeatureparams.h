// Turning the cloud's watermark, page-number, header and footer templates
// into the stamping parameters of the document component library.  The
// stamping tasks' MakeWaterMarkParam and MakePageNumParam forward here.
#pragma once

#include "common/records/templaterecords.h"
#include "platform/component/componentparams.h"

// Whether stamping the template changes a document, as the stamping tasks
// decide it; the preview's cache key counts exactly these, so that a key
// always names a copy the task makes.  A watermark stamps when it is a text
// watermark with text or an image watermark (its picture is fetched when
// missing; a picture that cannot be had fails the stamping).  A page-number,
// header or footer template stamps when its range holds a page (it does not
// end before it starts) and, with a known page count (pages > 0), does not
// start beyond the last page.  Templates with an id of 0 or less stamp
// nothing.
bool WaterMarkStamps(const _HostWaterMarkInfo& info);
bool PageTemplateStamps(const _HostPageNumInfo& info, int pages);

// The watermark parameters of a template; *stamp tells whether there is
// anything to stamp (a text watermark with text, an image watermark whose
// local picture exists).
AdvanceFeatureParam MakeWaterMarkParam(_HostWaterMarkInfo info, int unused, bool* stamp);

// The page-number, header or footer parameters of a template (centimetres
// to points, codes to positions, pages from 1 to indices from 0); *stamp is
// false for a range whose last page lies before its first.  Header and footer
// texts go to HeaderFooterTexts, not here.
PageNumParam MakePageNumParam(_HostPageNumInfo info, bool* stamp);

// The header texts (kind 1) or footer texts (kind 2) of a template put into
// texts; other kinds change nothing.
void FillHeaderFooterTexts(const _HostPageNumInfo& info, int kind, HeaderFooterTexts* texts);
