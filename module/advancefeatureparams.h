// Turning the cloud's watermark, page-number, header and footer templates
// into the stamping parameters of the document component library.  The
// stamping tasks' MakeWaterMarkParam and MakePageNumParam forward here.
#pragma once

#include "common/records/templaterecords.h"
#include "platform/component/componentparams.h"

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
