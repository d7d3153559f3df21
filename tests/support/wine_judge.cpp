// Under Wine, stands in for a Linux program that the tests ask for their verdicts (poppler's
// pdftoppm, qpdf's command line): built as pdftoppm.exe and qpdf.exe, it runs the Linux
// program of its own name on the Linux side and answers with its output and exit code.
//
// Wine starts a Linux program given to CreateProcess, but hands back neither a handle to wait
// on nor the exit code, and its output does not reach Windows pipes. So the arguments (paths
// turned into Linux paths by Wine itself) go into a scratch folder, a shell runs the program
// there and leaves its output and exit code beside them, and this program waits for those.
// Only for the tests under Wine; Windows itself has no Linux side.

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using UnixName = char*(__cdecl*)(const wchar_t*);

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

// An argument that names a file by a Windows path ("C:\..." or "C:/...") as the Linux side
// sees it; anything else as it is.
std::string linuxArgument(UnixName unixName, const std::wstring& argument) {
    const bool path =
        argument.size() > 2 && argument[1] == L':' && (argument[2] == L'\\' || argument[2] == L'/');
    if (path) {
        if (char* name = unixName(argument.c_str())) {
            std::string out(name);
            HeapFree(GetProcessHeap(), 0, name);
            return out;
        }
    }
    return utf8(argument);
}

bool writeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
}

std::string readFile(const std::wstring& path) {
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

void say(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), DWORD(text.size()), &written, nullptr);
}

}  // namespace

int main() {
    auto unixName = reinterpret_cast<UnixName>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    if (!unixName) {
        say("this stand-in only works under Wine\n");
        return 127;
    }
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program(self);
    program = program.substr(program.find_last_of(L"\\/") + 1);
    program = program.substr(0, program.size() - 4);  // without ".exe"

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring scratch = std::wstring(temp) + L"wine-judge-" +
                                 std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(GetTickCount64());
    if (!CreateDirectoryW(scratch.c_str(), nullptr)) {
        say("cannot create a scratch folder\n");
        return 127;
    }
    std::string arguments = "/usr/bin/" + utf8(program) + '\0';
    for (int i = 1; i < argc; ++i)
        arguments += linuxArgument(unixName, argv[i]) + '\0';
    const std::wstring argumentsFile = scratch + L"\\args";
    const std::wstring scriptFile = scratch + L"\\run.sh";
    const std::wstring outputFile = scratch + L"\\out";
    const std::wstring errorFile = scratch + L"\\err";
    const std::wstring codeFile = scratch + L"\\rc";
    const char* const script =
        "cd / || exit\n"
        "mapfile -d '' -t command < \"$1/args\"\n"
        "\"${command[@]}\" > \"$1/out\" 2> \"$1/err\" < /dev/null\n"
        "echo $? > \"$1/rc.part\"\n"
        "mv \"$1/rc.part\" \"$1/rc\"\n";
    char* linuxScratch = unixName(scratch.c_str());
    if (!linuxScratch || !writeFile(argumentsFile, arguments) || !writeFile(scriptFile, script)) {
        say("cannot write the scratch files\n");
        return 127;
    }
    // The folder as the Linux side names it (ASCII but for the user's name).
    const std::string linuxFolder(linuxScratch);
    HeapFree(GetProcessHeap(), 0, linuxScratch);
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, linuxFolder.data(), int(linuxFolder.size()), nullptr, 0);
    std::wstring wideFolder(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, linuxFolder.data(), int(linuxFolder.size()), wideFolder.data(),
                        size);
    std::wstring commandLine =
        L"Z:\\bin\\bash \"" + wideFolder + L"/run.sh\" \"" + wideFolder + L"\"";

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        say("cannot start bash on the Linux side\n");
        return 127;
    }
    const ULONGLONG deadline = GetTickCount64() + 240000;
    while (GetFileAttributesW(codeFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount64() > deadline) {
            say("the Linux program did not finish within four minutes\n");
            return 126;
        }
        Sleep(5);
    }
    // What the program wrote to each of its channels goes to the same channel here.
    const std::string output = readFile(outputFile);
    const int code = std::atoi(readFile(codeFile).c_str());
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), output.data(), DWORD(output.size()), &written,
              nullptr);
    say(readFile(errorFile));
    for (const std::wstring& file : {argumentsFile, scriptFile, outputFile, errorFile, codeFile})
        DeleteFileW(file.c_str());
    RemoveDirectoryW(scratch.c_str());
    return code;
}
