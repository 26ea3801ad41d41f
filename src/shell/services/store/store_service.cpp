#include "shell/services/store/store_service.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <utility>
#include <vector>

#include "shell/core/application.h"
#include "shell/services/store/store_leftovers.h"
#include "shell/support/unique_fd.h"

namespace shell {

using nlohmann::json;

KeyValueStore::KeyValueStore(std::string path, json defaults, std::optional<unsigned> auto_save_ms,
                             FileWriter& writer)
    : path_(std::move(path)),
      defaults_(defaults.is_object() ? std::move(defaults) : json::object()),
      auto_save_ms_(auto_save_ms),
      writer_(writer),
      data_(defaults_) {}

KeyValueStore::~KeyValueStore() {
  alive_.reset();
  if (timer_) g_source_remove(timer_);
}

namespace {

// Counts nesting only; stops the parse as soon as it goes too deep, before any
// value is built (a deep value would later overflow the stack when written out).
class DepthCheck : public nlohmann::json_sax<json> {
 public:
  explicit DepthCheck(std::size_t limit) : limit_(limit) {}
  bool too_deep() const { return too_deep_; }
  // Whether an object at the top names a key more than once, and how often each is named.
  bool duplicated() const { return duplicated_; }
  const std::map<std::string, std::size_t>& members() const { return members_; }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t& name) override {
    if (depth_ == 1 && ++members_[name] == 2) duplicated_ = true;
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool enter() {
    if (++depth_ <= limit_) return true;
    too_deep_ = true;
    return false;
  }
  bool leave() {
    --depth_;
    return true;
  }
  std::size_t limit_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::map<std::string, std::size_t> members_;
  bool duplicated_ = false;
};

// Parses the file's object and keeps, for each key it names more than once, every value but
// the last (the one the parse keeps) in file order.
json parse_keeping_shadowed(const char* begin, const char* end,
                            std::map<std::string, std::size_t> named,
                            std::map<std::string, std::vector<json>, std::less<>>& shadowed) {
  std::string current;
  return json::parse(
      begin, end,
      [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth != 1) return true;
        if (event == json::parse_event_t::key) {
          current = parsed.get<std::string>();
        } else if (event == json::parse_event_t::value || event == json::parse_event_t::array_end ||
                   event == json::parse_event_t::object_end) {
          auto it = named.find(current);
          if (it != named.end() && it->second > 1) {
            --it->second;
            shadowed[current].push_back(parsed);
          }
        }
        return true;
      },
      false);
}

// Reads the file at `path` without following a link at its place: a link is
// refused like any other file that cannot be taken, and its target is never
// read (the next write would otherwise copy it into our own file). The open
// never waits (a FIFO at the place would block it until a writer comes);
// anything but a regular file is refused before a read.
std::optional<std::string> read_no_follow(const std::string& path, std::string& contents,
                                          bool& missing) {
  auto failed = [&path](const char* what) {
    return "cannot read the store file " + path + ": " + what;
  };
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      missing = true;
      return std::nullopt;
    }
    return failed(errno == ELOOP ? "it is a symbolic link" : g_strerror(errno));
  }
  UniqueFd file(fd);
  struct stat st {};
  if (fstat(file.get(), &st) != 0) return failed(g_strerror(errno));
  if (!S_ISREG(st.st_mode))
    return failed(S_ISDIR(st.st_mode) ? g_strerror(EISDIR) : "not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > KeyValueStore::kMaxFileBytes)
    return failed("it is larger than 64 MiB");
  char buffer[65536];
  for (;;) {
    ssize_t n = read(file.get(), buffer, sizeof buffer);
    if (n == 0) return std::nullopt;
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(g_strerror(errno));
    }
    contents.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<std::string> KeyValueStore::load() {
  json merged = defaults_;
  std::map<std::string, std::vector<json>, std::less<>> shadowed;
  std::string contents;
  bool missing = false;
  if (auto error = read_no_follow(path_, contents, missing)) return error;
  if (!missing) {
    const char* begin = contents.data();
    const char* end = begin + contents.size();
    DepthCheck depth(kMaxNesting);
    if (!json::sax_parse(begin, end, &depth) && depth.too_deep()) {
      return "the store file " + path_ + " nests deeper than " + std::to_string(kMaxNesting) +
             " levels";
    }
    // A key named twice: the parse keeps the last, the earlier ones stay in the file as they were.
    json file = depth.duplicated() ? parse_keeping_shadowed(begin, end, depth.members(), shadowed)
                                   : json::parse(begin, end, nullptr, false);
    if (file.is_discarded() || !file.is_object()) {
      return "the store file " + path_ + " does not hold a JSON object";
    }
    for (auto& [key, value] : file.items()) merged[key] = std::move(value);
  }
  data_ = std::move(merged);
  shadowed_ = std::move(shadowed);
  member_text_.clear();
  dirty_ = false;
  write_error_.reset();
  if (timer_) {
    g_source_remove(timer_);
    timer_ = 0;
  }
  return std::nullopt;
}

const json* KeyValueStore::get(const std::string& key) const {
  auto it = data_.find(key);
  return it == data_.end() ? nullptr : &*it;
}

const std::vector<json>* KeyValueStore::shadowed(const std::string& key) const {
  auto it = shadowed_.find(key);
  return it == shadowed_.end() ? nullptr : &it->second;
}

namespace {

// How deep `value` nests: 0 for a scalar, 1 for an array or object of scalars.
// Without recursion: the value may be deeper than the stack allows.
std::size_t nesting_of(const json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const json*, std::size_t>> todo{{&value, 0}};
  while (!todo.empty()) {
    const auto [node, depth] = todo.back();
    todo.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *node) todo.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace

std::optional<std::string> KeyValueStore::set(const std::string& key, json value) {
  // The file's own object is one level.
  if (nesting_of(value) + 1 > kMaxNesting) {
    return "the value of " + key + " nests deeper than " + std::to_string(kMaxNesting) + " levels";
  }
  data_[key] = std::move(value);
  member_text_.erase(key);
  changed();
  return std::nullopt;
}

namespace {

// The text `append_member` gives an element of a member's array: its lines two levels in.
std::string element_text(const json& value) {
  constexpr auto replace = json::error_handler_t::replace;
  std::string out = "    ";
  for (char c : value.dump(2, ' ', false, replace)) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

}  // namespace

std::optional<std::string> KeyValueStore::append(const std::string& key, json value) {
  auto it = data_.find(key);
  if (it == data_.end() || !it->is_array()) return "the value of " + key + " is no list";
  // The array is one level inside the file's object.
  if (nesting_of(value) + 2 > kMaxNesting) {
    return "the value of " + key + " nests deeper than " + std::to_string(kMaxNesting) + " levels";
  }
  const bool was_empty = it->empty();
  auto cached = member_text_.find(key);
  if (cached != member_text_.end()) {
    // The member's text ends with its array: "[]" when empty, else "\n  ]".
    std::string& text = cached->second;
    const std::string element = element_text(value);
    if (was_empty && text.size() >= 2 && text.compare(text.size() - 2, 2, "[]") == 0) {
      text.replace(text.size() - 2, 2, "[\n" + element + "\n  ]");
    } else if (!was_empty && text.size() >= 4 && text.compare(text.size() - 4, 4, "\n  ]") == 0) {
      text.replace(text.size() - 4, 4, ",\n" + element + "\n  ]");
    } else {
      member_text_.erase(cached);
    }
  }
  it->push_back(std::move(value));
  changed();
  return std::nullopt;
}

std::optional<std::string> KeyValueStore::set_keeping_earlier(const std::string& key, json value) {
  auto it = data_.find(key);
  if (it == data_.end()) return set(key, std::move(value));
  json earlier = *it;
  if (auto error = set(key, std::move(value))) return error;
  shadowed_[key].push_back(std::move(earlier));
  member_text_.erase(key);
  return std::nullopt;
}

bool KeyValueStore::erase(const std::string& key) {
  const bool existed = data_.erase(key) > 0;
  shadowed_.erase(key);
  member_text_.erase(key);
  if (existed) changed();
  return existed;
}

void KeyValueStore::clear() {
  data_ = json::object();
  shadowed_.clear();
  member_text_.clear();
  changed();
}

void KeyValueStore::reset() {
  data_ = defaults_;
  shadowed_.clear();
  member_text_.clear();
  changed();
}

namespace {

// One member as an object dumped with an indent of 2 writes it: its lines one level in.
void append_member(std::string& out, const std::string& key, const json& value) {
  constexpr auto replace = json::error_handler_t::replace;
  out += "  ";
  out += json(key).dump(-1, ' ', false, replace);
  out += ": ";
  // Strings are written with their line breaks escaped: every raw one is the layout's own.
  for (char c : value.dump(2, ' ', false, replace)) {
    out += c;
    if (c == '\n') out += "  ";
  }
}

}  // namespace

const std::string& KeyValueStore::member_text(const std::string& key, const json& value) {
  auto cached = member_text_.find(key);
  if (cached != member_text_.end()) return cached->second;
  std::string text;
  if (auto earlier = shadowed_.find(key); earlier != shadowed_.end()) {
    for (const auto& old : earlier->second) {
      append_member(text, key, old);
      text += ",\n";
    }
  }
  append_member(text, key, value);
  return member_text_.emplace(key, std::move(text)).first->second;
}

// The same text as the whole object dumped with an indent of 2, made of the members' texts.
std::string KeyValueStore::text() {
  if (data_.empty()) return "{}\n";
  std::vector<const std::string*> members;
  members.reserve(data_.size());
  std::size_t size = 4;
  for (const auto& [key, value] : data_.items()) {
    members.push_back(&member_text(key, value));
    size += members.back()->size() + 2;
  }
  std::string out;
  out.reserve(size);
  out += "{\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ",\n";
    out += *members[i];
  }
  out += "\n}\n";
  return out;
}

void KeyValueStore::changed() {
  dirty_ = true;
  if (auto_save_ms_) arm_timer(*auto_save_ms_);
}

void KeyValueStore::arm_timer(unsigned ms) {
  if (timer_) g_source_remove(timer_);
  timer_ = g_timeout_add(
      ms,
      [](gpointer self) -> gboolean {
        auto* store = static_cast<KeyValueStore*>(self);
        store->timer_ = 0;
        store->queue_pending();
        return G_SOURCE_REMOVE;
      },
      this);
}

FileWriter::Done KeyValueStore::on_written(FileWriter::Done then) {
  return [alive = std::weak_ptr<bool>(alive_), this,
          then = std::move(then)](std::optional<std::string> error) {
    if (!alive.expired()) {
      if (error) {
        // What failed to reach the disk is still here: write it again later.
        write_error_ = error;
        dirty_ = true;
        if (auto_save_ms_ && !timer_) arm_timer(std::max(*auto_save_ms_, kRetryMs));
      } else if (write_error_) {
        write_error_.reset();
        if (written_again_) written_again_();
      }
    }
    if (then) then(std::move(error));
  };
}

void KeyValueStore::queue_pending() {
  if (!dirty_) return;
  dirty_ = false;
  writer_.write_later(path_, text(), on_written(nullptr));
}

void KeyValueStore::save(FileWriter::Done done) {
  if (timer_) {
    g_source_remove(timer_);
    timer_ = 0;
  }
  dirty_ = false;
  writer_.write_later(path_, text(), on_written(std::move(done)));
}

std::optional<std::string> store_file_path(const std::string& folder, const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name.find("..") != std::string::npos ||
      name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::unique_ptr<gchar, decltype(&g_free)> path(
      g_build_filename(folder.c_str(), name.c_str(), nullptr), &g_free);
  return std::string(path.get());
}

StoreService::StoreService(std::string folder)
    : writer_(std::make_unique<FileWriter>()), folder_(std::move(folder)) {}

StoreService::~StoreService() {
  for (guint source : signal_sources_) g_source_remove(source);
  if (app_) app_->remove_exit_listener(exit_listener_);
  flush();
}

void StoreService::flush() {
  for (auto& [rid, store] : stores_) store->queue_pending();
  writer_->flush();
}

namespace {

// The text a screen shows after "Speichern fehlgeschlagen: ": what failed in the user's
// words, then the file. (A failed load keeps its reason: the boot screen says in German
// that the file cannot be read and shows the reason beneath, to be copied.)
std::string unwritable_text(const std::string& path) {
  return "Die Datei der App ließ sich nicht schreiben: " + path;
}

// The exit request writes what is pending (the store's exit listener).
gboolean on_stop_signal(gpointer app) {
  static_cast<Application*>(app)->request_exit(0);
  return G_SOURCE_CONTINUE;
}

std::optional<std::uint64_t> rid_of(const json& args) {
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::optional<std::string> key_of(const json& args) {
  auto it = args.find("key");
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

StartResult StoreService::start(Application& app) {
  if (folder_.empty()) {
    std::unique_ptr<gchar, decltype(&g_free)> folder(
        g_build_filename(g_get_user_data_dir(), app.config().identifier.c_str(), nullptr), &g_free);
    folder_ = folder.get();
  }
  app_ = &app;
  app.state().manage(writes_);
  exit_listener_ = app.add_exit_listener([this] { flush(); });
  for (int signum : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources_.push_back(
        g_unix_signal_add_full(G_PRIORITY_HIGH, signum, on_stop_signal, &app, nullptr));
  }

  Bridge& bridge = app.bridge();
  bridge.add_operation("store.load", [this](const BridgeCall& call, Responder respond) {
    const auto& args = call.args;
    auto path_arg = args.find("path");
    if (path_arg == args.end() || !path_arg->is_string()) {
      respond(BridgeReply::failure("store.load needs a path"));
      return;
    }
    const auto name = path_arg->get<std::string>();
    auto path = store_file_path(folder_, name);
    if (!path) {
      respond(BridgeReply::failure("store path must be a plain file name: " + name));
      return;
    }
    if (auto known = by_path_.find(*path); known != by_path_.end()) {
      respond(BridgeReply::success(known->second));
      return;
    }
    std::optional<unsigned> auto_save = 100;
    if (auto it = args.find("autoSave"); it != args.end()) {
      if (it->is_boolean()) {
        auto_save = it->get<bool>() ? std::optional<unsigned>(100) : std::nullopt;
      } else if (it->is_number() && it->get<double>() >= 0) {
        auto_save = static_cast<unsigned>(it->get<double>());
      }
    }
    json defaults = args.value("defaults", json::object());
    // Nothing of this file is being written yet: what a killed write left is ours to remove.
    remove_leftover_temp_files(*path);
    auto store = std::make_unique<KeyValueStore>(*path, std::move(defaults), auto_save, *writer_);
    if (auto error = store->load()) {
      respond(BridgeReply::failure(*error));
      return;
    }
    // The document may have told of the failure; it learns that the file is whole again.
    store->on_written_again([this, name] {
      if (app_) app_->emit("store:written", json{{"path", name}});
    });
    const auto rid = next_rid_++;
    by_path_[*path] = rid;
    stores_[rid] = std::move(store);
    respond(BridgeReply::success(rid));
  });

  bridge.add_operation("store.get_store", [this](const BridgeCall& call, Responder respond) {
    auto path_arg = call.args.find("path");
    auto path = path_arg != call.args.end() && path_arg->is_string()
                    ? store_file_path(folder_, path_arg->get<std::string>())
                    : std::nullopt;
    auto known = path ? by_path_.find(*path) : by_path_.end();
    respond(BridgeReply::success(known == by_path_.end() ? json(nullptr) : json(known->second)));
  });

  // The operations on a loaded store: find it, then act.
  auto on_store =
      [this, &bridge](
          std::string name, bool needs_key,
          std::function<void(KeyValueStore&, const std::string& key, const json& args, Responder)>
              act) {
        bridge.add_operation("store." + name, [this, name, needs_key, act = std::move(act)](
                                                  const BridgeCall& call, Responder respond) {
          auto rid = rid_of(call.args);
          auto it = rid ? stores_.find(*rid) : stores_.end();
          if (it == stores_.end()) {
            respond(BridgeReply::failure("store." + name + ": no such store"));
            return;
          }
          std::string key;
          if (needs_key) {
            auto k = key_of(call.args);
            if (!k) {
              respond(BridgeReply::failure("store." + name + " needs a key"));
              return;
            }
            key = std::move(*k);
          }
          act(*it->second, key, call.args, std::move(respond));
        });
      };

  on_store("get", true, [](KeyValueStore& s, const std::string& key, const json&, Responder r) {
    const json* value = s.get(key);
    json reply = value ? json{{"exists", true}, {"value", *value}} : json{{"exists", false}};
    if (const auto* earlier = s.shadowed(key)) reply["shadowed"] = *earlier;
    r(BridgeReply::success(std::move(reply)));
  });
  // With "append": true the value goes at the end of the list the key holds.
  on_store("set", true,
           [](KeyValueStore& s, const std::string& key, const json& args, Responder r) {
             auto value = args.find("value");
             json taken = value == args.end() ? json(nullptr) : *value;
             auto flag = [&args](const char* name) {
               auto it = args.find(name);
               return it != args.end() && it->is_boolean() && it->get<bool>();
             };
             // With "keepEarlier": true the key's current value stays in the file before it.
             auto error = flag("append")        ? s.append(key, std::move(taken))
                          : flag("keepEarlier") ? s.set_keeping_earlier(key, std::move(taken))
                                                : s.set(key, std::move(taken));
             r(error ? BridgeReply::failure(*error) : BridgeReply::success());
           });
  on_store("has", true, [](KeyValueStore& s, const std::string& key, const json&, Responder r) {
    r(BridgeReply::success(s.has(key)));
  });
  on_store("delete", true, [](KeyValueStore& s, const std::string& key, const json&, Responder r) {
    r(BridgeReply::success(s.erase(key)));
  });
  on_store("clear", false, [](KeyValueStore& s, const std::string&, const json&, Responder r) {
    s.clear();
    r(BridgeReply::success());
  });
  on_store("reset", false, [](KeyValueStore& s, const std::string&, const json&, Responder r) {
    s.reset();
    r(BridgeReply::success());
  });
  on_store("keys", false, [](KeyValueStore& s, const std::string&, const json&, Responder r) {
    json keys = json::array();
    for (auto& [key, value] : s.data().items()) keys.push_back(key);
    r(BridgeReply::success(std::move(keys)));
  });
  on_store("values", false, [](KeyValueStore& s, const std::string&, const json&, Responder r) {
    json values = json::array();
    for (auto& [key, value] : s.data().items()) values.push_back(value);
    r(BridgeReply::success(std::move(values)));
  });
  on_store("entries", false, [](KeyValueStore& s, const std::string&, const json&, Responder r) {
    json entries = json::array();
    for (auto& [key, value] : s.data().items()) entries.push_back(json::array({key, value}));
    r(BridgeReply::success(std::move(entries)));
  });
  on_store("length", false, [](KeyValueStore& s, const std::string&, const json&, Responder r) {
    r(BridgeReply::success(s.data().size()));
  });
  on_store("reload", false, [](KeyValueStore& s, const std::string&, const json&, Responder r) {
    auto error = s.load();
    r(error ? BridgeReply::failure(*error) : BridgeReply::success());
  });
  on_store("save", false,
           [writes = writes_](KeyValueStore& s, const std::string&, const json&, Responder r) {
             // What waits for the file runs before the answer crosses to the document.
             s.save([r = std::move(r), path = s.path(), writes,
                     write = writes->begin()](std::optional<std::string> error) {
               writes->end(write);
               // The writer has said the system's reason on standard error.
               r(error ? BridgeReply::failure(unwritable_text(path)) : BridgeReply::success());
             });
           });
  return StartResult::ok();
}

void StoreService::stop(Application& app) {
  for (guint source : signal_sources_) g_source_remove(source);
  signal_sources_.clear();
  app.remove_exit_listener(exit_listener_);
  app_ = nullptr;
  flush();
}

}  // namespace shell
