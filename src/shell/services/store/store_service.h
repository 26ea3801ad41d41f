#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/service.h"
#include "shell/services/store/store_writes.h"
#include "shell/support/file_writer.h"

namespace shell {

// One JSON object file in memory: the file's members over the defaults.
// Changes are written once, `auto_save_ms` after the last change of a burst.
// Main thread only.
class KeyValueStore {
 public:
  KeyValueStore(std::string path, nlohmann::json defaults, std::optional<unsigned> auto_save_ms,
                FileWriter& writer);
  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  // Deeper nesting than this makes a file unreadable; the app's own values
  // nest a few levels.
  static constexpr std::size_t kMaxNesting = 512;
  // A larger file is refused unread: the app's own stay far below.
  static constexpr std::size_t kMaxFileBytes = std::size_t{64} * 1024 * 1024;
  // After a failed background write the change is written again this late.
  static constexpr unsigned kRetryMs = 5000;

  // Reads the file; a missing file is empty. Fails, leaving the store and
  // the file as they were, when the file cannot be read, is not a regular
  // file, is larger than kMaxFileBytes, is not a JSON object or nests deeper
  // than kMaxNesting.
  std::optional<std::string> load();

  const nlohmann::json* get(const std::string& key) const;
  // The earlier values of `key` when the file names it more than once (the last one is the
  // value in use), in file order; nullptr when there are none. They go back into the file with
  // every write, before the value in use, until the key is deleted or the store cleared.
  const std::vector<nlohmann::json>* shadowed(const std::string& key) const;
  // Refuses (with the reason) a value that would make the file nest deeper
  // than kMaxNesting, which the next load would refuse.
  std::optional<std::string> set(const std::string& key, nlohmann::json value);
  // Appends `value` to the array that `key` holds (the document's queue grows by one punch
  // without the whole list crossing the bridge again); refuses a key that holds no array. The
  // next write serialises only the new element of it.
  std::optional<std::string> append(const std::string& key, nlohmann::json value);
  // Sets `value` and keeps the key's current value as an earlier one (as a key the file names
  // twice keeps it): a value the document cannot read stays in the file as it was, before its own.
  std::optional<std::string> set_keeping_earlier(const std::string& key, nlohmann::json value);
  bool has(const std::string& key) const { return data_.contains(key); }
  bool erase(const std::string& key);
  void clear();
  void reset();  // back to the defaults
  const nlohmann::json& data() const { return data_; }

  // Writes now (off the main thread); `done` runs on the main thread with the
  // write's error. A failed write keeps the changes unwritten for the next one.
  void save(FileWriter::Done done);
  // Queues what is unwritten; the caller flushes the writer.
  void queue_pending();
  // Called on the main thread when a write succeeds after one that failed.
  void on_written_again(std::function<void()> listener) { written_again_ = std::move(listener); }
  // The error of the last write when it failed; cleared by one that succeeds.
  const std::optional<std::string>& write_error() const { return write_error_; }
  const std::string& path() const { return path_; }

 private:
  void changed();
  void arm_timer(unsigned ms);
  FileWriter::Done on_written(FileWriter::Done then);
  std::string text();
  const std::string& member_text(const std::string& key, const nlohmann::json& value);

  std::string path_;
  nlohmann::json defaults_;
  std::optional<unsigned> auto_save_ms_;
  FileWriter& writer_;
  nlohmann::json data_ = nlohmann::json::object();
  std::map<std::string, std::vector<nlohmann::json>, std::less<>> shadowed_;
  // Each member's text as the file holds it, shadowed values included: a write serialises
  // again only the keys that changed since the last one.
  std::map<std::string, std::string, std::less<>> member_text_;
  bool dirty_ = false;
  guint timer_ = 0;
  std::optional<std::string> write_error_;
  std::function<void()> written_again_;
  // Write results that arrive after the store is gone find this expired.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Where store files live: a plain file name inside the app's data folder.
// nullopt when `name` could reach anywhere else.
// `folder` is the data folder of the app ($XDG_DATA_HOME/<app id>).
std::optional<std::string> store_file_path(const std::string& folder, const std::string& name);

// The key-value store service: operations store.* on the bridge, writes on
// quit and on SIGTERM/SIGINT/SIGHUP, as soon as the exit is asked for and
// before any service stops. Its StoreWrites (in the app's state) follows the
// writes that store.save asks for.
class StoreService : public Service {
 public:
  // `folder` overrides the data folder of the app (for tests).
  explicit StoreService(std::string folder = {});
  ~StoreService() override;
  std::string_view name() const override { return "store"; }
  StartResult start(Application& app) override;
  void stop(Application& app) override;

  // Writes every pending change now, on the calling thread.
  void flush();

 private:
  std::unique_ptr<FileWriter> writer_;
  std::shared_ptr<StoreWrites> writes_ = std::make_shared<StoreWrites>();
  std::map<std::uint64_t, std::unique_ptr<KeyValueStore>> stores_;
  std::map<std::string, std::uint64_t> by_path_;
  std::uint64_t next_rid_ = 1;
  std::string folder_;
  std::vector<guint> signal_sources_;
  Application* app_ = nullptr;
  std::uint64_t exit_listener_ = 0;
};

}  // namespace shell
