#include "shell/support/file_writer.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <memory>
#include <string>

#include "shell/support/main_thread.h"

namespace shell {

FileWriter::FileWriter() : thread_([this] { run(); }) {}

FileWriter::~FileWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  flush();
}

void FileWriter::write_later(const std::string& path, std::string text, Done done) {
  {
    std::lock_guard lock(mutex_);
    auto& job = queued_[path];
    job.text = std::move(text);
    if (done) job.done.push_back(std::move(done));
  }
  wake_.notify_all();
}

void FileWriter::flush() {
  std::lock_guard io(io_mutex_);
  std::map<std::string, Job> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(queued_);
  }
  for (auto& [path, job] : jobs) write_job(path, std::move(job));
}

void FileWriter::run() {
  for (;;) {
    std::unique_lock io(io_mutex_, std::defer_lock);
    std::string path;
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
      if (stopping_) return;
      // Take the io lock before the job leaves the queue, so that flush()
      // either sees the job queued or waits for its write to end.
      lock.unlock();
      io.lock();
      lock.lock();
      if (queued_.empty()) continue;
      auto node = queued_.extract(queued_.begin());
      path = std::move(node.key());
      job = std::move(node.mapped());
    }
    write_job(path, std::move(job));
  }
}

void FileWriter::write_job(const std::string& path, Job job) {
  auto failure = attempt(path, job.text);
  // Also on stderr: at quit nobody is left to hear of it otherwise. A write
  // that keeps failing is told once, and again when the cause changes.
  auto told = told_.find(path);
  if (failure && (told == told_.end() || told->second != failure->cause)) {
    g_printerr("cannot write %s: %s\n", path.c_str(), failure->message.c_str());
    told_[path] = failure->cause;
  } else if (!failure && told != told_.end()) {
    g_printerr("%s written again\n", path.c_str());
    told_.erase(told);
  }
  std::optional<std::string> error;
  if (failure) error = failure->message;
  // Ahead of the loop's ordinary sources: what waits for the file (the status icon, the
  // document's answer) should not also wait behind them.
  for (auto& done : job.done) {
    post_to_main([done = std::move(done), error] { done(error); }, G_PRIORITY_HIGH);
  }
}

std::optional<std::string> FileWriter::write_now(const std::string& path, const std::string& text) {
  auto failure = attempt(path, text);
  if (!failure) return std::nullopt;
  return std::move(failure->message);
}

std::optional<FileWriter::Failure> FileWriter::attempt(const std::string& path,
                                                       const std::string& text) {
  std::unique_ptr<char, decltype(&g_free)> dir(g_path_get_dirname(path.c_str()), &g_free);
  if (g_mkdir_with_parents(dir.get(), 0700) != 0) {
    const int code = errno;
    return Failure{std::string("cannot create ") + dir.get() + ": " + g_strerror(code),
                   "mkdir " + std::to_string(code)};
  }
  GError* raw_error = nullptr;
  const gboolean ok =
      g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                               static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                  G_FILE_SET_CONTENTS_DURABLE),
                               0600, &raw_error);
  if (ok) return std::nullopt;
  std::unique_ptr<GError, decltype(&g_error_free)> error(raw_error, &g_error_free);
  return Failure{error->message,
                 std::string(g_quark_to_string(error->domain)) + " " + std::to_string(error->code)};
}

}  // namespace shell
