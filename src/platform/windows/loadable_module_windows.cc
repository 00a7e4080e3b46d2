#include <windows.h>

#include <string>

#include "platform/program_module.h"
#include "platform/text.h"
#include "platform/windows/system_message.h"

namespace pic2bmp {
namespace {

// Module paths come as the program's file-system names, UTF-8 here.
std::wstring WideName(const std::string& path) {
  const Text text = TextFromBytes(path);
  return std::wstring(text.begin(), text.end());
}

class Library : public LoadableModule {
 public:
  explicit Library(HMODULE handle) : handle_(handle) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() override { ::FreeLibrary(handle_); }
  void* Symbol(const char* name) override { return reinterpret_cast<void*>(::GetProcAddress(handle_, name)); }

 private:
  HMODULE handle_;
};

}  // namespace

ModuleLoad LoadModule(const std::string& path) {
  const HMODULE handle = ::LoadLibraryW(WideName(path).c_str());
  if (!handle) return {nullptr, SystemMessage(::GetLastError())};
  return {std::make_unique<Library>(handle), {}};
}

std::string ExecutableFolder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  const size_t slash = buffer.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  const Text folder(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(slash + 1));
  return BytesFromText(folder);
}

bool ModuleFileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(WideName(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace pic2bmp
