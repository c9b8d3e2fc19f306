// The loader of the writers' plug-in module: where it is looked for, and the checks of its
// table.
#include "formats.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <new>

#ifndef ORBIS_FORMATS_RELEASE
#error "ORBIS_FORMATS_RELEASE names the release whose tables fit this loader"
#endif
#ifndef ORBIS_FORMATS_RELATIVE
#define ORBIS_FORMATS_RELATIVE "../lib/orbiscat"
#endif
#ifndef ORBIS_FORMATS_INSTALLED
#define ORBIS_FORMATS_INSTALLED "/usr/local/lib/orbiscat"
#endif

namespace {

// The writers of the process: registered, or loaded from the module. Constant-initialized,
// so a registration before main cannot come too early.
const FormatsTable* g_table = nullptr;

// The file that holds this code: the program (the kernel's own name for it, not argv[0]) or
// the shared object it was linked into.
std::string own_file() {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&formats_load), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0)
    return {};
  if (map && map->l_name && map->l_name[0] == '/') return map->l_name;
  if (map && map->l_name && map->l_name[0] != '\0') return {};  // a name relative to nothing
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  return std::string(exe, static_cast<std::size_t>(n));
}

// Why a table cannot be used, or empty when it fits.
std::string misfit(const FormatsTable* table) {
  if (!table) return "the module has no table";
  if (table->layout != kFormatsLayout || !table->release ||
      std::strcmp(table->release, ORBIS_FORMATS_RELEASE) != 0 ||
      table->size != sizeof(FormatsTable) || table->run_info_size != sizeof(NexusRunInfo))
    return std::string("the module belongs to another release (") +
           (table->release ? table->release : "unknown") + ", this program is " +
           ORBIS_FORMATS_RELEASE + ")";
  return {};
}

// Opens one candidate; on failure appends what went wrong to *tried.
const FormatsTable* open_module(const std::string& path, std::string* tried) {
  if (!tried->empty()) *tried += "; ";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  std::string why;
  if (handle) {
    using TableFn = const FormatsTable* (*)();
    auto fn = reinterpret_cast<TableFn>(dlsym(handle, kFormatsSymbol));
    if (!fn) {
      const char* e = dlerror();
      why = e ? e : "no table";
    } else {
      const FormatsTable* table = fn();
      why = misfit(table);
      if (why.empty()) return table;  // kept loaded for the life of the process
    }
    dlclose(handle);
  } else {
    const char* e = dlerror();
    why = e ? e : "cannot be opened";
  }
  // dlerror names the file itself most of the time.
  *tried += why.compare(0, path.size(), path) == 0 ? why : path + ": " + why;
  return nullptr;
}

}  // namespace

std::vector<std::string> formats_module_paths() {
  std::vector<std::string> paths;
  const std::string own = own_file();
  if (!own.empty()) {
    const std::filesystem::path near =
        std::filesystem::path(own).parent_path() / ORBIS_FORMATS_RELATIVE / kFormatsModule;
    paths.push_back(near.lexically_normal().string());
  }
  const std::string installed = std::string(ORBIS_FORMATS_INSTALLED) + "/" + kFormatsModule;
  if (paths.empty() || paths.front() != installed) paths.push_back(installed);
  return paths;
}

const FormatsTable* formats_load(std::string* message) {
  if (g_table) return g_table;
  try {
    std::string tried;
    for (const std::string& path : formats_module_paths()) {
      g_table = open_module(path, &tried);
      if (g_table) return g_table;
    }
    if (message)
      *message = "the NeXus/TIFF writers (" + std::string(kFormatsModule) +
                 ") cannot be loaded: " + tried +
                 ". Reinstall orbiscat, or write an Ixa file (.ixa)";
  } catch (const std::bad_alloc&) {
    if (message) message->clear();
  }
  return nullptr;
}

void formats_register(const FormatsTable* table) { g_table = table; }
