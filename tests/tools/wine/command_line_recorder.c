/* A stand-in for the game's Windows executable: it writes down the command line it was given and its working
 * folder, as Windows shows them to a program, and ends. The record, in UTF-8 and one item a line, lands in
 * "command-line.txt" beside the executable; it is written under another name first and renamed, so whoever waits
 * for it never reads half of it. */
#include <windows.h>

static int appendUtf8(char *out, int room, const wchar_t *text)
{
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, room, NULL, NULL);
    if (length <= 0)
        return -1;
    out[length - 1] = '\n'; /* the terminating NUL becomes the line's end */
    return length;
}

int wmain(void)
{
    wchar_t folder[MAX_PATH + 1];
    wchar_t self[MAX_PATH + 1];
    wchar_t part[MAX_PATH + 32];
    wchar_t record[MAX_PATH + 32];
    static char text[65536];
    int used = 0;
    int length;
    DWORD written = 0;
    HANDLE file;
    wchar_t *slash;

    DWORD size = GetModuleFileNameW(NULL, self, MAX_PATH);
    if (size == 0 || size >= MAX_PATH)
        return 2;
    slash = wcsrchr(self, L'\\');
    if (!slash)
        return 2;
    slash[1] = L'\0';
    lstrcpyW(part, self);
    lstrcatW(part, L"command-line.part");
    lstrcpyW(record, self);
    lstrcatW(record, L"command-line.txt");

    size = GetCurrentDirectoryW(MAX_PATH, folder);
    if (size == 0 || size >= MAX_PATH)
        return 3;
    length = appendUtf8(text, (int)sizeof text, GetCommandLineW());
    if (length < 0)
        return 4;
    used += length;
    length = appendUtf8(text + used, (int)sizeof text - used, folder);
    if (length < 0)
        return 4;
    used += length;

    file = CreateFileW(part, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 5;
    if (!WriteFile(file, text, (DWORD)used, &written, NULL) || written != (DWORD)used) {
        CloseHandle(file);
        return 5;
    }
    CloseHandle(file);
    return MoveFileExW(part, record, MOVEFILE_REPLACE_EXISTING) ? 0 : 6;
}
