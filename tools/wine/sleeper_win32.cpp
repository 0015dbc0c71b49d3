#include <windows.h>

// Does nothing for as long as it lives. The Wine test session keeps one running so that the
// wineserver stays up between tests: a cold wine start costs about a second, a warm one 50 ms.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    Sleep(INFINITE);
    return 0;
}
