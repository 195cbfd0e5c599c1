// The font list of the template editors (page numbers, headers, footers and
// text watermarks): which names the font combo offers and which one it
// shows, without a window.
#pragma once

#include <string>
#include <vector>

// The entries of a font combo.  An item's data is its index in names.
struct FontChoices {
    std::vector<std::wstring> names;
    int selected = -1;      // the index shown; -1 only when names is empty
    bool enabled = true;    // false: the template's font alone, not to be changed
    int notInstalled = -1;  // the index of the template's font when it is known
                            // not to be installed here; -1 otherwise
};

// The choices for a template whose font is current, given the installed
// font families:
//   - nothing installed (the font list is not known yet): the template's
//     font alone, shown and disabled;
//   - current installed: the installed fonts, current shown (its first
//     occurrence);
//   - current not installed (a template made on another computer, or the
//     default face of a new one): current first, then the installed fonts,
//     current shown, so the stored name is kept unless the user picks
//     another; it is marked (notInstalled) so that the user knows the
//     preview and the prints here use a stand-in face;
//   - no current font: the installed fonts, the first shown; the editor
//     takes that name so that what is shown is what is saved.
FontChoices FontChoicesOf(const std::vector<std::wstring>& installed, const std::wstring& current);

// The face a new template starts with, given the face it would take
// (preferred: "宋体" from the language pack), the installed families and
// substitute, the installed family the system draws Chinese text of
// preferred with (empty when there is none): preferred when it is
// installed; otherwise substitute when it is installed (or the installed
// families are not known yet); otherwise preferred.  So a new template
// offers a face that is there to draw with, not one marked as missing.
std::wstring NewTemplateFace(const std::wstring& preferred, const std::vector<std::wstring>& installed,
                             const std::wstring& substitute);

// The family fontconfig draws Chinese text in face with (face itself when
// it is installed, else its substitute), when that family covers Chinese;
// empty when no installed font does.
std::wstring ChineseFamilyFor(const std::wstring& face);
