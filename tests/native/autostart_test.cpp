/*
 * Tests the autostart service, which writes a desktop entry at "<dir>/autostart/<name>.desktop"
 * whose Exec line starts an executable with its arguments. The entry is read back through the
 * key-file, field-code and shell-quoting rules, so awkward paths must survive all three layers.
 * Further tests cover the service's bridge commands, its failure messages, the default executable
 * and the entry's name and icon taken from the application config. The last test checks that
 * window.set_always_on_top reaches the registered window.
 */
#include "shell/services/autostart.h"

#include <gtest/gtest.h>

#include "app/build_context.h"
#include "service_test_support.h"
#include "shell/services/window_operations.h"

namespace {

using test_support::call;
using test_support::TempDir;

// What a desktop reads back from the entry: the key-file string, its "%%"
// turned into "%", split into arguments by the quoting rules.
std::vector<std::string> exec_arguments(const std::string& entry_path) {
  GKeyFile* file = g_key_file_new();
  // g_key_file_get_string undoes the key-file escapes, leaving the string that the desktop then
  // expands.
  EXPECT_TRUE(g_key_file_load_from_file(file, entry_path.c_str(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(file);
  std::string line(exec ? exec : "");
  g_free(exec);
  std::string expanded;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A "%%" pair keeps a single "%", so "/tmp/100%%/x" reads back as "/tmp/100%/x". A lone "%" is
    // copied as it is.
    if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') ++i;
    expanded += line[i];
  }
  gint argc = 0;
  gchar** argv = nullptr;
  std::vector<std::string> args;
  // If the string cannot be split, an empty vector is returned, and any expected argument list
  // then fails to match.
  if (g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) {
    for (gint i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    g_strfreev(argv);
  }
  return args;
}

// system() returns the wait status, which is 0 only when the validator exits with status 0.
int validate(const std::string& path) {
  const std::string command = "desktop-file-validate '" + path + "' >&2";
  return system(command.c_str());
}

TEST(Autostart, EntryStartsThisExecutableMinimizedWhateverItsPath) {
  // These paths cover spaces, single and double quotes, "$", backticks, a backslash, "%", a tab
  // and non-ASCII text. Each must come back as exactly the same argv and still pass validation.
  for (const std::string executable :
       {"/usr/bin/horvant", "/opt/My Apps/horvant", "/home/u/it's \"here\"/$HOME/`x`/a\\b/horvant",
        "/tmp/100%/horvant", "/tmp/tab\there/horvant", "/tmp/ümlaut/horvant"}) {
    TempDir dir;
    shell::AutostartService service("Horvant", {"--minimized"}, executable, dir.path());
    ASSERT_EQ(service.enable(), std::nullopt);
    EXPECT_EQ(service.entry_path(), dir.path() + "/autostart/Horvant.desktop");
    EXPECT_EQ(exec_arguments(service.entry_path()),
              (std::vector<std::string>{executable, "--minimized"}))
        << test_support::read_file(service.entry_path());
    EXPECT_EQ(validate(service.entry_path()), 0) << test_support::read_file(service.entry_path());
  }
}

TEST(Autostart, EnabledWhileTheEntryExistsThroughTheBridge) {
  TempDir dir;
  auto app = test_support::make_app();
  shell::AutostartService service("Horvant", {"--minimized"}, "/usr/bin/horvant", dir.path());
  service.start(*app);
  EXPECT_EQ(call(*app, "autostart.is_enabled").value, false);
  // Disabling with no entry succeeds, and enabling twice succeeds as well.
  EXPECT_TRUE(call(*app, "autostart.disable").ok);  // nothing to remove is fine
  EXPECT_TRUE(call(*app, "autostart.enable").ok);
  EXPECT_TRUE(call(*app, "autostart.enable").ok);
  EXPECT_EQ(call(*app, "autostart.is_enabled").value, true);
  EXPECT_TRUE(call(*app, "autostart.disable").ok);
  EXPECT_EQ(call(*app, "autostart.is_enabled").value, false);
  // Disabling removes the entry file itself.
  EXPECT_FALSE(g_file_test(service.entry_path().c_str(), G_FILE_TEST_EXISTS));
}

// What the settings screen shows: German, naming the switch, then the entry's path.
TEST(Autostart, FailuresSayWhichSwitchFailedAndWhere) {
  // Each message is the fixed prefix followed directly by the entry's path.
  const std::string on = "Start bei der Anmeldung ließ sich nicht einschalten: ";
  const std::string off = "Start bei der Anmeldung ließ sich nicht ausschalten: ";
  {
    TempDir dir;
    // A plain file where the autostart folder belongs makes enable fail, and the service then
    // reports itself disabled.
    test_support::write_file(dir.file("autostart"), "a file where the folder should be");
    shell::AutostartService service("Horvant", {"--minimized"}, "/usr/bin/horvant", dir.path());
    EXPECT_EQ(service.enable(), on + service.entry_path());
    EXPECT_FALSE(service.is_enabled());
  }
  {
    TempDir dir;
    shell::AutostartService service("Horvant", {"--minimized"}, "/usr/bin/horvant", dir.path());
    // A folder of someone's at the entry's name, not empty: neither written nor removed.
    ASSERT_EQ(g_mkdir_with_parents((service.entry_path() + "/kept").c_str(), 0700), 0);
    EXPECT_EQ(service.enable(), on + service.entry_path());
    EXPECT_EQ(service.disable(), off + service.entry_path());
    EXPECT_TRUE(g_file_test((service.entry_path() + "/kept").c_str(), G_FILE_TEST_IS_DIR));
  }
}

TEST(Autostart, OwnExecutableByDefault) {
  TempDir dir;
  // An empty executable makes the service use its own, which must be an absolute path to an
  // executable file.
  shell::AutostartService service("Horvant", {"--minimized"}, {}, dir.path());
  ASSERT_EQ(service.enable(), std::nullopt);
  auto args = exec_arguments(service.entry_path());
  ASSERT_EQ(args.size(), 2u);
  EXPECT_TRUE(g_path_is_absolute(args[0].c_str()));
  EXPECT_TRUE(g_file_test(args[0].c_str(), G_FILE_TEST_IS_EXECUTABLE));
}

// The program registers the service without a name of its own: the entry is
// named after whatever product the configuration names, the real one included,
// and shows the application's icon, installed under its identifier.
TEST(Autostart, EntryIsNamedAfterTheConfiguredProductWithItsIcon) {
  shell::AppConfig probe;
  probe.product_name = "Probe Uhr";
  probe.identifier = "org.example.probe";
  for (const shell::AppConfig& config : {probe, horvant::build_context()}) {
    TempDir dir;
    shell::Application app(config, {"horvant"});
    // The service is given no name, so start() must come before enable() for the entry to take the
    // configured product name.
    shell::AutostartService service({}, {"--minimized"}, "/usr/bin/horvant", dir.path());
    ASSERT_EQ(service.start(app).kind, shell::StartResult::Kind::ok);
    ASSERT_EQ(service.enable(), std::nullopt);
    EXPECT_EQ(service.entry_path(), dir.path() + "/autostart/" + config.product_name + ".desktop");
    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(
        g_key_file_load_from_file(file, service.entry_path().c_str(), G_KEY_FILE_NONE, nullptr));
    gchar* name = g_key_file_get_string(file, "Desktop Entry", "Name", nullptr);
    EXPECT_STREQ(name, config.product_name.c_str());
    g_free(name);
    gchar* icon = g_key_file_get_string(file, "Desktop Entry", "Icon", nullptr);
    // The Icon key carries the application identifier, not the product name.
    EXPECT_STREQ(icon, config.identifier.c_str());
    g_free(icon);
    g_key_file_free(file);
    EXPECT_EQ(validate(service.entry_path()), 0) << test_support::read_file(service.entry_path());
  }
}

// Records what the document asked of the window.
struct FakeWindow : shell::Window {
  std::string name = "main";
  std::vector<bool> on_top;
  // Every other window operation always succeeds. set_always_on_top records each request and
  // returns works.
  bool works = true;
  const std::string& label() const override { return name; }
  bool show() override { return true; }
  bool hide() override { return true; }
  bool unminimize() override { return true; }
  bool set_focus() override { return true; }
  bool is_visible() const override { return true; }
  bool is_focused() const override { return true; }
  bool set_always_on_top(bool on) override {
    on_top.push_back(on);
    return works;
  }
};

TEST(WindowOperations, AlwaysOnTopOfTheCallingWindow) {
  auto app = test_support::make_app();
  shell::install_window_operations(*app);
  auto reply = call(*app, "window.set_always_on_top", {{"value", true}});
  EXPECT_EQ(reply.error, "window not found");
  auto window = std::make_shared<FakeWindow>();
  app->add_window(window);
  EXPECT_TRUE(call(*app, "window.set_always_on_top", {{"value", true}}).ok);
  EXPECT_TRUE(call(*app, "window.set_always_on_top", {{"value", false}}).ok);
  // A non-boolean value is refused before reaching the window, which is why on_top ends with three
  // entries, not four.
  EXPECT_FALSE(call(*app, "window.set_always_on_top", {{"value", "yes"}}).ok);
  window->works = false;
  // A failing window makes the call fail, but the request is still recorded.
  EXPECT_FALSE(call(*app, "window.set_always_on_top", {{"value", true}}).ok);
  EXPECT_EQ(window->on_top, (std::vector<bool>{true, false, true}));
}

}  // namespace
