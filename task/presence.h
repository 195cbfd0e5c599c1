// The presence objects of the two programs (platform/namedobject): each
// program holds its own while it runs, and the other looks at it to know
// whether it runs, whatever its process is called.
#pragma once

// The desktop program's: the service starts the program when it is not
// held and leaves the jobs to the program while it is.
inline constexpr const wchar_t* kDesktopPresenceObject = L"Global\\ZarixPrinterStartEvent";
// The service's: the desktop program takes over the service's part while
// it is not held.
inline constexpr const wchar_t* kServicePresenceObject = L"Global\\ZarixPrinterServiceMutex";
