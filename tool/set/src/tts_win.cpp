// Synthesise on Windows: CreateProcessW with a command line quoted as
// CommandLineToArgvW and the C runtime split it again, so each argument
// arrives as one, whatever it holds; the text through a pipe.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "nuv/set/tts.h"
#include "nuv/tool/file_access.h"
#include "nuv/tool/win/paths.h"
#include "tts_args.h"

namespace nuv::set {
namespace {

// One argument as the runtime's parser gives it back: in quotes when it
// has a blank or a quote (or is empty), its quotes escaped, and the
// backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

HANDLE OpenNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string LastError() {
  const DWORD error = GetLastError();
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (text) {
    tool::win::ToUtf8(text, out);
    LocalFree(text);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
    out.pop_back();
  return out.empty() ? "error " + std::to_string(error) : out;
}

}  // namespace

TtsRun Synthesise(const TtsCommand& command, std::string_view id, std::string_view text,
                  const std::string& output, std::chrono::seconds timeout) {
  TtsRun run;
  std::wstring line;
  std::string program;
  for (const std::string& arg : command.argv) {
    const std::string given = Substitute(arg, id, text, output);
    std::wstring wide;
    if (!tool::win::ToWide(given, wide)) {
      run.error = "cannot run the TTS command: an argument is not UTF-8";
      return run;
    }
    if (program.empty()) program = given;
    line += (line.empty() ? L"" : L" ") + Quoted(wide);
  }

  const bool textOnStdin = !Mentions(command, "{text}");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (textOnStdin) {
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
      run.error = "cannot run the TTS command: " + LastError();
      return run;
    }
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);  // the child gets one end only
  } else {
    readEnd = OpenNul(GENERIC_READ);
  }
  // What the synthesiser says is not the tool's output.
  HANDLE nul = OpenNul(GENERIC_WRITE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = readEnd;
  startup.hStdOutput = nul;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  std::vector<wchar_t> mutableLine(line.begin(), line.end());
  mutableLine.push_back(L'\0');
  const BOOL started = CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  const std::string why = started ? std::string() : LastError();
  if (readEnd && readEnd != INVALID_HANDLE_VALUE) CloseHandle(readEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    if (writeEnd) CloseHandle(writeEnd);
    run.error = "cannot run '" + program + "': " + why;
    return run;
  }
  CloseHandle(process.hThread);
  if (textOnStdin) {
    // A command that exits without reading leaves a broken pipe, which is
    // only an error of its own (reported by its exit status).
    std::size_t done = 0;
    while (done < text.size()) {
      DWORD wrote = 0;
      const auto piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
      if (!WriteFile(writeEnd, text.data() + done, piece, &wrote, nullptr) || wrote == 0) break;
      done += wrote;
    }
    CloseHandle(writeEnd);
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  const DWORD waited = WaitForSingleObject(process.hProcess, ms >= static_cast<long long>(INFINITE)
                                                                 ? INFINITE - 1
                                                                 : static_cast<DWORD>(ms));
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    run.error = "the TTS command took longer than " + std::to_string(timeout.count()) + " s";
    return run;
  }
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  if (status != 0) {
    run.error = "the TTS command exited with " + std::to_string(status);
    return run;
  }
  if (const auto facts = tool::FactsOfPath(output); !facts || facts->size == 0) {
    run.error = "the TTS command wrote nothing to " + output;
    return run;
  }
  run.ok = true;
  return run;
}

}  // namespace nuv::set
