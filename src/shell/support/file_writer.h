#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace shell {

// Writes whole files atomically (temporary file, fsync, rename, fsync of the
// folder) on its own thread, so the event loop never waits for the disk.
// A file queued again before its write began is written once, with the newest text.
class FileWriter {
 public:
  // Called on the main thread with nullopt or the error text.
  using Done = std::function<void(std::optional<std::string> error)>;

  FileWriter();
  ~FileWriter();  // writes what is still queued, then ends the thread
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  void write_later(const std::string& path, std::string text, Done done = nullptr);
  // Writes everything queued now, on the calling thread, after any write in progress.
  void flush();

  // One atomic write; the folder is made (mode 0700) when missing.
  static std::optional<std::string> write_now(const std::string& path, const std::string& text);

 private:
  struct Failure {
    std::string message;
    // What went wrong without the details that differ at each try (the
    // temporary file's name): the same cause is told once.
    std::string cause;
  };
  static std::optional<Failure> attempt(const std::string& path, const std::string& text);
  struct Job {
    std::string text;
    std::vector<Done> done;
  };
  void run();
  void write_job(const std::string& path, Job job);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, Job> queued_;
  bool stopping_ = false;
  std::mutex io_mutex_;  // held for every write, so writes of one file never overlap
  std::map<std::string, std::string> told_;  // path -> cause of its failure last told; io_mutex_
  std::thread thread_;
};

}  // namespace shell
