// The tool's Windows platform layer (tool/common/include/nuv/tool/win),
// run under Wine by tests/windows/suite.py:
//
//   nuv_tool_platform_test WORK EXPECTED_ARGUMENT
//   nuv_tool_platform_test WORK EXPECTED_ARGUMENT --console
//   nuv_tool_platform_test --hold PATH READY SECONDS
//   nuv_tool_platform_test --ctrl-c FOLDER EXE OUTPUT
//
// WORK is a folder of the suite's (a Windows path); EXPECTED_ARGUMENT is
// the non-ASCII argument the suite passes, which must arrive as the UTF-8
// literal below. Prints "ok NAME" or "FAIL NAME: why" per check; the suite
// then looks at the files left in WORK from the Linux side, where their
// names must be the same UTF-8. With --console the process runs on a
// console (the suite gives it a terminal): only the console's checks run,
// and their lines go to WORK\console-results.txt, since the console
// itself redraws what is written to it. Exit status: the number of
// failures.
#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "nuv/tool/signals.h"
#include "nuv/tool/win/console.h"
#include "nuv/tool/win/paths.h"
#include "nuv/tool/win/replace.h"

namespace {

using namespace nuv::tool::win;

int gFailures = 0;
std::FILE* gOut = stdout;

void Check(const std::string& name, bool ok, const std::string& why = {}) {
  if (ok) {
    std::fprintf(gOut, "ok %s\n", name.c_str());
  } else {
    ++gFailures;
    std::fprintf(gOut, "FAIL %s: %s\n", name.c_str(), why.c_str());
  }
  std::fflush(gOut);
}

const char kArgument[] =
    "\xe3\x83\x97\xe3\x83\xad\xe3\x83\xb3\xe3\x83\x97\xe3\x83\x88-\xc3\xa9.wav";
// The folders and file the suite looks for: "日本/サブ/é-プロンプト.txt".
const char kFolder[] = "\xe6\x97\xa5\xe6\x9c\xac";
const char kSubfolder[] = "\xe3\x82\xb5\xe3\x83\x96";
const char kFile[] = "\xc3\xa9-\xe3\x83\x97\xe3\x83\xad\xe3\x83\xb3\xe3\x83\x97\xe3\x83\x88.txt";

bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* f = OpenFile(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

std::string ReadText(const std::string& path) {
  std::FILE* f = OpenFile(path, "rb");
  if (!f) return "<cannot open>";
  std::string text;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  return text;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Conversions() {
  struct Row {
    const char* utf8;
    std::size_t units;  // UTF-16 code units
  };
  const Row rows[] = {{"", 0},
                      {"plain.wav", 9},
                      {"\xc3\xa9", 1},                              // é
                      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 3},  // 日本語
                      {"\xf0\x9f\x8e\xa4", 2}};                     // a microphone, past the BMP
  for (const Row& row : rows) {
    std::wstring wide;
    std::string back;
    const bool ok = ToWide(row.utf8, wide) && wide.size() == row.units && ToUtf8(wide, back) &&
                    back == row.utf8;
    Check("UTF-8 <-> UTF-16: \"" + std::string(row.utf8) + "\"", ok,
          "got " + std::to_string(wide.size()) + " units, back \"" + back + "\"");
  }
  std::wstring wide;
  const std::pair<const char*, const char*> bad[] = {{"\xc3", "a cut sequence"},
                                                     {"\xff", "the byte FF"},
                                                     {"a\xed\xa0\x80", "an encoded surrogate"},
                                                     {"\xc0\xaf", "an overlong \"/\""}};
  for (const auto& [bytes, what] : bad) {
    Check(std::string("not UTF-8 is refused: ") + what, !ToWide(bytes, wide) && wide.empty());
  }
  std::string narrow;
  Check("a lone surrogate is refused", !ToUtf8(std::wstring(1, wchar_t(0xD800)), narrow));
}

void Paths() {
  struct Row {
    const char* utf8;
    const wchar_t* wide;
  };
  const Row rows[] = {{"C:/sounds/a.wav", L"C:\\sounds\\a.wav"},
                      {"C:\\sounds/a.wav", L"C:\\sounds\\a.wav"},
                      {"//server/share/a.wav", L"\\\\server\\share\\a.wav"},
                      {"rel/a.wav", L"rel\\a.wav"},
                      {"\\\\?\\C:\\x/y", L"\\\\?\\C:\\x/y"}};
  for (const Row& row : rows) {
    Check(std::string("WidePath(") + row.utf8 + ")", WidePath(row.utf8) == row.wide);
  }
  const std::wstring longUnc = WidePath("\\\\server\\share\\" + std::string(300, 'a'));
  Check("a long UNC path gets \\\\?\\UNC\\", longUnc.rfind(L"\\\\?\\UNC\\server\\share\\", 0) == 0);
  Check("a name that is not UTF-8 gives no path", WidePath("a\xff").empty());
}

void Files(const std::string& work) {
  const std::string folder = work + "\\" + kFolder;
  const std::string sub = folder + "/" + kSubfolder;
  const bool made = CreateDirectoryW(WidePath(folder).c_str(), nullptr) &&
                    CreateDirectoryW(WidePath(sub).c_str(), nullptr);
  Check("folders with Japanese names", made, "error " + std::to_string(GetLastError()));
  const std::string file = sub + "/" + kFile;
  Check("a file named in UTF-8, written with \"/\" and read with \"\\\"",
        WriteText(file, "written through _wfopen\n") &&
            ReadText(work + "\\" + kFolder + "\\" + kSubfolder + "\\" + kFile) ==
                "written through _wfopen\n");

  // Past MAX_PATH: ten folders of 40 characters.
  std::string deep = work;
  bool deepMade = true;
  for (int i = 0; i < 10; ++i) {
    deep += "\\" + std::string(39, static_cast<char>('a' + i)) + kFolder;
    deepMade = deepMade && CreateDirectoryW(WidePath(deep).c_str(), nullptr);
  }
  Check("a path of " + std::to_string(deep.size()) + " bytes past MAX_PATH",
        deepMade && WriteText(deep + "\\deep.txt", "deep\n") &&
            ReadText(deep + "\\deep.txt") == "deep\n");

  // A relative path, from the current folder.
  SetCurrentDirectoryW(WidePath(work).c_str());
  Check("a relative path", WriteText(std::string(kFolder) + "/relative.txt", "relative\n") &&
                               ReadText(folder + "\\relative.txt") == "relative\n");
}

void Replacing(const std::string& work) {
  const std::string temp = work + "\\" + kFolder + "\\.nuvaudio-temp.part";
  const std::string target = work + "\\" + kFolder + "\\" + kFile;
  const auto prepare = [&](const char* text) { return WriteText(temp, text); };

  ReplaceResult r{};
  bool ok = prepare("new\n") && (r = ReplaceWith(temp, target, true)).result == Replaced::kDone;
  Check("a new name: moved in place", ok && ReadText(target) == "new\n" && !Exists(temp),
        "result " + std::to_string(int(r.result)) + " error " + std::to_string(r.error));

  ok = prepare("second\n") && (r = ReplaceWith(temp, target, true)).result == Replaced::kDone;
  Check("an existing file: replaced", ok && ReadText(target) == "second\n" && !Exists(temp),
        "result " + std::to_string(int(r.result)) + " error " + std::to_string(r.error));

  ok = prepare("third\n") && ReplaceWith(temp, target, false).result == Replaced::kExists;
  Check("an existing file without replacing: kept, the temporary left to its owner",
        ok && ReadText(target) == "second\n" && ReadText(temp) == "third\n");

  // Open elsewhere as a player or an editor has it: read, not shared for
  // deleting.
  HANDLE held = CreateFileW(WidePath(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  r = ReplaceWith(temp, target, true);
  Check("a target open in another program: kInUse, both files as they were",
        held != INVALID_HANDLE_VALUE && r.result == Replaced::kInUse &&
            ReadText(target) == "second\n" && ReadText(temp) == "third\n",
        "result " + std::to_string(int(r.result)) + " error " + std::to_string(r.error));
  CloseHandle(held);
  r = ReplaceWith(temp, target, true);
  Check("once it is closed: replaced", r.result == Replaced::kDone && ReadText(target) == "third\n",
        "result " + std::to_string(int(r.result)) + " error " + std::to_string(r.error));
}

void Console() {
  Check("VT sequences on for standard output on a console", EnableConsoleVt(STD_OUTPUT_HANDLE));
  nuv::tool::CountEndingSignals();
  nuv::tool::CountEndingSignals();  // a second call installs nothing more
  const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
  for (int i = 0; i < 200 && nuv::tool::EndingSignalCount() == 0; ++i) Sleep(10);
  Check("Ctrl-C is counted, once, and the process goes on",
        sent && nuv::tool::EndingSignalCount() == 1,
        std::string(sent ? "sent" : "not sent") + ", counted " +
            std::to_string(nuv::tool::EndingSignalCount()));
}

}  // namespace

// --hold PATH READY SECONDS: keeps PATH open as an editor or a player may,
// sharing it for reading only, writes READY once it has it, and waits; the
// exe's suite replaces PATH meanwhile.
int Hold(const std::vector<std::string>& args) {
  HANDLE file = CreateFileW(WidePath(args[2]).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  if (!WriteText(args[3], "ready\n")) return 1;
  Sleep(static_cast<DWORD>(std::stoi(args[4]) * 1000));
  CloseHandle(file);
  return 0;
}

// --ctrl-c FOLDER EXE OUTPUT: runs EXE - OUTPUT on this console with its
// standard input a pipe, feeds it the start of a long WAV file, waits for
// its temporary in FOLDER, then presses Ctrl-C on the console and waits for
// it to end. Writes what it saw to FOLDER\ctrl-c.txt: "temporary seen",
// then "exit 0x..." (the console's own Ctrl-C exit is 0xc000013a).
int PressCtrlC(const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return 1;
  SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = readEnd;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line = L"\"" + WidePath(args[3]) + L"\" - \"" + WidePath(args[4]) + L"\"";
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &child))
    return 1;
  CloseHandle(readEnd);
  // The key is for the child alone; ignoring it before the child was made
  // would have made the child ignore it too (the flag is inherited).
  SetConsoleCtrlHandler(nullptr, TRUE);
  // A mono 16-bit 8 kHz header that promises 100 MB, and 64 KiB of it.
  std::string wav = "RIFF";
  const auto le32 = [&wav](unsigned v) {
    for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  le32(36 + 100000000);
  wav += "WAVEfmt ";
  le32(16);
  le32(0x00010001);  // PCM, one channel
  le32(8000);
  le32(16000);
  le32(0x00100002);  // block 2, 16 bits
  wav += "data";
  le32(100000000);
  wav.append(65536, '\x10');
  DWORD wrote = 0;
  WriteFile(writeEnd, wav.data(), static_cast<DWORD>(wav.size()), &wrote, nullptr);
  bool seen = false;
  const std::wstring pattern = WidePath(args[2] + "\\.nuvaudio-*.part");
  for (int i = 0; i < 1000 && !seen; ++i) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    seen = search != INVALID_HANDLE_VALUE;
    if (seen)
      FindClose(search);
    else
      Sleep(10);
  }
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  const DWORD waited = WaitForSingleObject(child.hProcess, 10000);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  if (waited != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 1);
  CloseHandle(writeEnd);
  char status[64];
  std::snprintf(status, sizeof status, "exit 0x%lx\n", static_cast<unsigned long>(code));
  return WriteText(args[2] + "\\ctrl-c.txt",
                   std::string(seen ? "temporary seen\n" : "no temporary\n") +
                       (waited == WAIT_OBJECT_0 ? status : "still running\n"))
             ? 0
             : 1;
}

int main() {
  const std::vector<std::string> args = Utf8Arguments();
  if (args.size() == 5 && args[1] == "--hold") return Hold(args);
  if (args.size() == 5 && args[1] == "--ctrl-c") return PressCtrlC(args);
  const bool console = args.size() == 4 && args[3] == "--console";
  if (args.size() != 3 && !console) {
    std::fputs("usage: nuv_tool_platform_test WORK EXPECTED_ARGUMENT [--console]\n", stderr);
    return 100;
  }
  if (console) {
    gOut = OpenFile(args[1] + "\\console-results.txt", "w");
    if (!gOut) return 100;
    Console();
    std::fclose(gOut);
    return gFailures;
  }
  Check("a UTF-8 argument from the wide command line", args[2] == kArgument,
        "got \"" + args[2] + "\"");
  Conversions();
  Paths();
  Files(args[1]);
  Replacing(args[1]);
  // The suite sends standard output to a file.
  Check("no VT sequences for standard output sent to a file", !EnableConsoleVt(STD_OUTPUT_HANDLE));
  return gFailures;
}
