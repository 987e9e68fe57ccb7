#pragma once

namespace vantrel::app {

// What the program puts in place before its first window, at every start: Qt's own Chinese texts
// for its standard dialogs and context menus (installed once per process), and the user's profile
// made private again (its folders 0700, its cached document copies 0600), since an older version
// left them readable by every local user.
void prepareStart();

} // namespace vantrel::app
