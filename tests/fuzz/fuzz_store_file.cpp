// The store file as the disk holds it: whatever a crash, an old version or a
// user's editor left behind. Loading either takes it whole or refuses it and
// keeps what the store held; what it takes writes out and reads back the same.
#include <glib.h>
#include <glib/gstdio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/services/store/store_service.h"
#include "shell/support/file_writer.h"

namespace {

using nlohmann::json;

void require(bool condition) {
  if (!condition) std::abort();
}

// The document's defaults, so merging over them is exercised too.
const json& defaults() {
  static const json value = json::parse(R"({
    "baseUrl": null, "employee": null, "organization": null, "projects": [], "queue": [],
    "settings": {"autostart": false, "alwaysOnTop": false, "lastProjectId": null, "theme": "system"},
    "clock": null, "rejected": []})");
  return value;
}

struct Folder {
  Folder() {
    // tmpfs when there is one: every write is made durable, and fsync there is free.
    std::string pattern = g_file_test("/dev/shm", G_FILE_TEST_IS_DIR) ? "/dev/shm/" : "";
    pattern += "fuzz-store-XXXXXX";
    char* made =
        pattern[0] == '/' ? g_mkdtemp(pattern.data()) : g_dir_make_tmp(pattern.c_str(), nullptr);
    require(made != nullptr);
    path = made;
    if (made != pattern.data()) g_free(made);
    file = path + "/horvant.json";
  }
  ~Folder() {
    g_remove(file.c_str());
    g_rmdir(path.c_str());
  }
  std::string path, file;
};

bool write_file(const std::string& path, const char* data, std::size_t size) {
  return g_file_set_contents(path.c_str(), data, static_cast<gssize>(size), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folder folder;
  static shell::FileWriter writer;
  require(write_file(folder.file, reinterpret_cast<const char*>(data), size));

  shell::KeyValueStore store(folder.file, defaults(), std::nullopt, writer);
  store.set("queue", json::array({"held before"}));
  const json before = store.data();
  if (auto error = store.load()) {
    require(!error->empty());
    require(store.data() == before);  // a refused file changes nothing
    return 0;
  }
  require(store.data().is_object());
  for (const auto& [key, value] : defaults().items()) require(store.has(key));

  // Written by the store, read back by a second store: the same data.
  store.save(nullptr);
  writer.flush();
  shell::KeyValueStore again(folder.file, json::object(), std::nullopt, writer);
  require(!again.load());
  require(again.data() == store.data());
  return 0;
}
