#pragma once
// Text for the user to paste elsewhere (a mail, a ticket): the clipboard as Windows keeps it.

#include <windows.h>

#include <string>

namespace rhvtl {

// Puts the text on the clipboard for owner. A copy that does not reach the clipboard beeps, so
// that the user does not paste what was there before without noticing.
void CopyTextToClipboard(HWND owner, const std::wstring& text);

}  // namespace rhvtl
