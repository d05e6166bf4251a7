// A minimal Windows host for NuvAudio.dll.
//
//   nuvhost EXPORT INPUT OUTPUT
//     LoadLibraryA("NuvAudio.dll"), GetProcAddress(EXPORT), one call with
//     the two paths, FreeLibrary. Prints "calling EXPORT" before the call and
//     "returned, callee removed N bytes" after it, so a caller can tell a
//     call still blocked in a message box from one that has ended, and that
//     the export is __cdecl (N = 0). The x64 build prints "returned" alone:
//     x64 has one calling convention, in which the caller removes what it
//     passed, so there is nothing to tell apart.
//
//   nuvhost --cycles N EXPORT INPUT OUTPUT
//     N times: LoadLibraryA("NuvAudio.dll"), one call (none for EXPORT "-"),
//     FreeLibrary. Prints
//     what the process holds before the first cycle, after it and after the
//     last: committed private bytes, mapped image bytes, handles in all and
//     by type ("cycle N: P private bytes, I image bytes, H handles, ...").
//
//   nuvhost --pops LIBRARY ENTRY
//     Calls ENTRY of LIBRARY with six zero arguments (the codec's reset) and
//     prints "callee removed N bytes": 24 for a __stdcall entry, 0 for a
//     __cdecl one; x64: "reset returned R".
//
//   nuvhost --api MODE INPUT OUTPUT
//     Reads INPUT into memory, converts it with NuvAudio.dll's
//     nuv_convert_memory in codec mode MODE, writes what came back to OUTPUT
//     (nothing on failure) and prints "status S reason R detail D read N
//     written M, callee removed B bytes" (B = 0 for __cdecl; x64: the line
//     ends after M).
//
//   nuvhost --probe-fd INPUT
//     Opens INPUT as a C runtime descriptor, reads its header with
//     NuvAudio.dll's nuv_probe_fd and prints "status S reason R position P",
//     P being where the descriptor stands afterwards.
//
//   nuvhost --version FILE
//     Reads FILE's version resource as Explorer does and prints
//     "FILEVERSION a.b.c.d", "PRODUCTVERSION a.b.c.d", then one "Name: value"
//     line per string of its first translation.
//
// Exit status: 0 when the call was made, 2 usage, 3 library not loaded,
// 4 entry not found, 5 no version resource.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winternl.h>

#include "nuvadpcm_entry.h"
#include "nuvaudio_api.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

int Usage() {
  std::fputs(
      "usage: nuvhost EXPORT INPUT OUTPUT\n"
      "       nuvhost --cycles N EXPORT INPUT OUTPUT\n"
      "       nuvhost --pops LIBRARY ENTRY\n"
      "       nuvhost --api MODE INPUT OUTPUT\n"
      "       nuvhost --probe-fd INPUT\n"
      "       nuvhost --version FILE\n",
      stderr);
  return 2;
}

#if !defined(_WIN64)
// Calls `entry` with the six 32-bit arguments `args` pushed in the usual
// right-to-left order and returns how many of their 24 bytes the callee
// removed from the stack: 24 for a __stdcall entry of six arguments, 0 for
// any __cdecl one. Whatever the callee left is removed here, so a wrong
// convention is reported instead of corrupting this frame.
// The entry's 32-bit result, if any, comes back in `returned`.
unsigned BytesRemovedByCallee(void* entry, const std::uint32_t (&args)[6],
                              std::uint32_t& returned) {
  std::uint32_t left = 0;
  void* target = entry;
  const std::uint32_t* values = args;
  __asm__ __volatile__(
      "movl %%esp, %%esi\n\t"
      "pushl 20(%%edx)\n\tpushl 16(%%edx)\n\tpushl 12(%%edx)\n\t"
      "pushl 8(%%edx)\n\tpushl 4(%%edx)\n\tpushl (%%edx)\n\t"
      "call *%%eax\n\t"
      "movl %%esi, %%ecx\n\t"
      "subl %%esp, %%ecx\n\t"
      "movl %%esi, %%esp\n\t"
      : "=c"(left), "+a"(target), "+d"(values)
      :
      : "esi", "memory", "cc");
  returned = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(target));
  return 24u - left;
}

unsigned BytesRemovedByCallee(void* entry, const std::uint32_t (&args)[6]) {
  std::uint32_t ignored = 0;
  return BytesRemovedByCallee(entry, args, ignored);
}

std::uint32_t Address(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}
#endif

// One call of a path export; prints how it returned.
void CallConvert(void* entry, const char* input, const char* output) {
#if defined(_WIN64)
  reinterpret_cast<void (*)(const char*, const char*)>(entry)(input, output);
  std::printf("returned\n");
#else
  // Called as void(const char*, const char*); the four spare zeros only let
  // the same helper tell how many argument bytes the export removed itself.
  const std::uint32_t args[6] = {Address(input), Address(output), 0, 0, 0, 0};
  std::printf("returned, callee removed %u bytes\n", BytesRemovedByCallee(entry, args));
#endif
}

int Convert(const char* exportName, const char* input, const char* output) {
  HMODULE library = LoadLibraryA("NuvAudio.dll");
  if (!library) {
    std::fprintf(stderr, "nuvhost: cannot load NuvAudio.dll (error %lu)\n", GetLastError());
    return 3;
  }
  void* entry = reinterpret_cast<void*>(GetProcAddress(library, exportName));
  if (!entry) {
    std::fprintf(stderr, "nuvhost: NuvAudio.dll has no export %s\n", exportName);
    FreeLibrary(library);
    return 4;
  }

  // Hand the export copies of the paths, as a host whose paths are its own
  // buffers would.
  std::vector<char> inputCopy(input, input + std::strlen(input) + 1);
  std::vector<char> outputCopy(output, output + std::strlen(output) + 1);
  std::printf("calling %s\n", exportName);
  std::fflush(stdout);
  CallConvert(entry, inputCopy.data(), outputCopy.data());
  std::fflush(stdout);

  FreeLibrary(library);
  return 0;
}

template <class Function>
Function Find(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

int ConvertMemory(int mode, const char* input, const char* output) {
  std::vector<char> bytes;
  if (std::FILE* file = std::fopen(input, "rb")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
  } else {
    std::fprintf(stderr, "nuvhost: cannot read %s\n", input);
    return 2;
  }
  HMODULE library = LoadLibraryA("NuvAudio.dll");
  if (!library) {
    std::fprintf(stderr, "nuvhost: cannot load NuvAudio.dll (error %lu)\n", GetLastError());
    return 3;
  }
  const auto optionsInit = Find<void(__cdecl*)(nuv_options*)>(library, "nuv_options_init");
  const auto resultInit = Find<void(__cdecl*)(nuv_result*)>(library, "nuv_result_init");
  const auto release = Find<void(__cdecl*)(void*)>(library, "nuv_free");
  void* convert = reinterpret_cast<void*>(GetProcAddress(library, "nuv_convert_memory"));
  if (!optionsInit || !resultInit || !release || !convert) {
    std::fprintf(stderr, "nuvhost: NuvAudio.dll lacks an entry of the stream API\n");
    FreeLibrary(library);
    return 4;
  }
  nuv_options options;
  optionsInit(&options);
  options.codec_mode = mode;
  nuv_result result;
  resultInit(&result);
  void* converted = nullptr;
  size_t convertedSize = 0;
#if defined(_WIN64)
  const auto status = static_cast<std::uint32_t>(reinterpret_cast<decltype(&nuv_convert_memory)>(
      convert)(bytes.data(), bytes.size(), &converted, &convertedSize, &options, &result));
#else
  const std::uint32_t args[6] = {Address(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                                 Address(&converted),   Address(&convertedSize),
                                 Address(&options),     Address(&result)};
  std::uint32_t status = 0;
  const unsigned removed = BytesRemovedByCallee(convert, args, status);
#endif
  if (status == NUV_OK) {
    std::FILE* file = std::fopen(output, "wb");
    if (!file || std::fwrite(converted, 1, convertedSize, file) != convertedSize) {
      std::fprintf(stderr, "nuvhost: cannot write %s\n", output);
      if (file) std::fclose(file);
      release(converted);
      FreeLibrary(library);
      return 2;
    }
    std::fclose(file);
  }
  release(converted);
  std::printf("status %u reason %d detail %d read %llu written %llu", status, result.reason,
              result.detail, static_cast<unsigned long long>(result.bytes_read),
              static_cast<unsigned long long>(result.bytes_written));
#if !defined(_WIN64)
  std::printf(", callee removed %u bytes", removed);
#endif
  std::printf("\n");
  std::fflush(stdout);
  FreeLibrary(library);
  return 0;
}

int ProbeDescriptor(const char* input) {
  HMODULE library = LoadLibraryA("NuvAudio.dll");
  if (!library) {
    std::fprintf(stderr, "nuvhost: cannot load NuvAudio.dll (error %lu)\n", GetLastError());
    return 3;
  }
  const auto resultInit = Find<void(__cdecl*)(nuv_result*)>(library, "nuv_result_init");
  const auto probe = Find<int(__cdecl*)(int, nuv_result*)>(library, "nuv_probe_fd");
  if (!resultInit || !probe) {
    std::fprintf(stderr, "nuvhost: NuvAudio.dll lacks an entry of the stream API\n");
    FreeLibrary(library);
    return 4;
  }
  const int fd = _open(input, _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    std::fprintf(stderr, "nuvhost: cannot open %s\n", input);
    FreeLibrary(library);
    return 2;
  }
  nuv_result result;
  resultInit(&result);
  const int status = probe(fd, &result);
  std::printf("status %d reason %d position %lld\n", status, result.reason,
              static_cast<long long>(_lseeki64(fd, 0, SEEK_CUR)));
  std::fflush(stdout);
  _close(fd);
  FreeLibrary(library);
  return 0;
}

int Pops(const char* libraryName, const char* entryName) {
  HMODULE library = LoadLibraryA(libraryName);
  if (!library) {
    std::fprintf(stderr, "nuvhost: cannot load %s (error %lu)\n", libraryName, GetLastError());
    return 3;
  }
  void* entry = reinterpret_cast<void*>(GetProcAddress(library, entryName));
  if (!entry) {
    std::fprintf(stderr, "nuvhost: %s has no export %s\n", libraryName, entryName);
    FreeLibrary(library);
    return 4;
  }
#if defined(_WIN64)
  const auto reset = reinterpret_cast<NuvAdpcmEntry>(entry);
  std::printf("reset returned %d\n", static_cast<int>(reset(0, 0, 0, nullptr, 0, nullptr)));
#else
  const std::uint32_t reset[6] = {0, 0, 0, 0, 0, 0};
  std::printf("callee removed %u bytes\n", BytesRemovedByCallee(entry, reset));
#endif
  FreeLibrary(library);
  return 0;
}

// What the process holds, counted the same way on Windows and under Wine:
// committed private memory and mapped images (VirtualQuery over the address
// space), and open handles by type (every handle value probed).
struct Holdings {
  unsigned long long privateBytes = 0;
  unsigned long long imageBytes = 0;
  unsigned handles = 0;
  std::map<std::string, unsigned> byType;
};

Holdings Measure() {
  Holdings h;
  MEMORY_BASIC_INFORMATION region{};
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State != MEM_COMMIT) continue;
    if (region.Type == MEM_PRIVATE) h.privateBytes += region.RegionSize;
    if (region.Type == MEM_IMAGE) h.imageBytes += region.RegionSize;
  }
  // NtQueryObject(handle, ObjectTypeInformation = 2, ...): the type's name
  // comes first, as a UNICODE_STRING.
  using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<QueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
  for (std::uintptr_t value = 4; value < (1u << 16); value += 4) {
    const HANDLE handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags)) continue;
    ++h.handles;
    alignas(8) unsigned char info[512] = {};
    std::string type = "?";
    if (query && query(handle, 2, info, sizeof info, nullptr) >= 0) {
      const auto* name = reinterpret_cast<const UNICODE_STRING*>(info);
      type.clear();
      for (USHORT i = 0; name->Buffer && i < name->Length / 2; ++i)
        type.push_back(static_cast<char>(name->Buffer[i]));
    }
    ++h.byType[type];
  }
  return h;
}

void Report(int cycle, const Holdings& h) {
  std::printf("cycle %d: %llu private bytes, %llu image bytes, %u handles", cycle, h.privateBytes,
              h.imageBytes, h.handles);
  for (const auto& [type, count] : h.byType) std::printf(", %s %u", type.c_str(), count);
  std::printf("\n");
  std::fflush(stdout);
}

// Loads, calls and unloads the DLL `cycles` times, as a host that keeps it
// only for the length of a conversion does.
int Cycles(int cycles, const char* exportName, const char* input, const char* output) {
  std::vector<char> inputCopy(input, input + std::strlen(input) + 1);
  std::vector<char> outputCopy(output, output + std::strlen(output) + 1);
  Report(0, Measure());
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    HMODULE library = LoadLibraryA("NuvAudio.dll");
    if (!library) return 3;
    // "-": load and unload only, to tell the runtime's share from a call's.
    if (std::strcmp(exportName, "-") != 0) {
      auto convert = reinterpret_cast<void(__cdecl*)(const char*, const char*)>(
          reinterpret_cast<void*>(GetProcAddress(library, exportName)));
      if (!convert) {
        FreeLibrary(library);
        return 4;
      }
      convert(inputCopy.data(), outputCopy.data());
    }
    FreeLibrary(library);
    if (cycle == 1 || cycle == cycles) Report(cycle, Measure());
  }
  return 0;
}

int Version(const char* file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  std::vector<char> block(size);
  if (size == 0 || !GetFileVersionInfoA(file, 0, size, block.data())) {
    std::fprintf(stderr, "nuvhost: %s has no version resource (error %lu)\n", file, GetLastError());
    return 5;
  }
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    std::fprintf(stderr, "nuvhost: %s has no fixed version information\n", file);
    return 5;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  const auto print = [](const char* label, DWORD high, DWORD low) {
    std::printf("%s %u.%u.%u.%u\n", label, unsigned{HIWORD(high)}, unsigned{LOWORD(high)},
                unsigned{HIWORD(low)}, unsigned{LOWORD(low)});
  };
  print("FILEVERSION", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  print("PRODUCTVERSION", fixed->dwProductVersionMS, fixed->dwProductVersionLS);

  // The strings live under the first language and code page listed.
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4)
    return 0;
  const auto* translation = static_cast<const WORD*>(value);
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04x%04x\\", translation[0],
                translation[1]);
  for (const char* name : {"CompanyName", "FileDescription", "FileVersion", "InternalName",
                           "OriginalFilename", "ProductName", "ProductVersion"}) {
    const std::string query = std::string(prefix) + name;
    if (VerQueryValueA(block.data(), query.c_str(), &value, &length) && length > 0)
      std::printf("%s: %s\n", name, static_cast<const char*>(value));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--cycles") == 0)
    return Cycles(std::atoi(argv[2]), argv[3], argv[4], argv[5]);
  if (argc == 5 && std::strcmp(argv[1], "--api") == 0)
    return ConvertMemory(std::atoi(argv[2]), argv[3], argv[4]);
  if (argc == 3 && std::strcmp(argv[1], "--version") == 0) return Version(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--probe-fd") == 0) return ProbeDescriptor(argv[2]);
  if (argc != 4) return Usage();
  if (std::strcmp(argv[1], "--pops") == 0) return Pops(argv[2], argv[3]);
  return Convert(argv[1], argv[2], argv[3]);
}
